// Layout of the tables of embedded resources that the build generates.
#pragma once

extern "C" {
struct zuclr_resource_entry {
    const char* type;  // e.g. "ICM", "ET", "DLG"
    int id;
    const unsigned char* begin;
    const unsigned char* end;
};
}
