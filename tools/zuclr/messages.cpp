/*
 * Turns a result code into one line of words that ends with the number itself. ResultText looks
 * the code up in a switch first; a code with no entry there is read as a C runtime errno value
 * when it is above 1, and is otherwise reported as unknown. It keeps no state and returns a string
 * for every code, so callers need no null check.
 */
#include "messages.h"

#include <cstring>

#include "zuclr.h"

namespace zuclr_cli {

std::string ResultText(int32_t code) {
    const char* words = nullptr;
    switch (code) {
        case CLR_SUCCESS: words = "success"; break;
        case 0: words = "the size does not fit the pixel groups of the YUV layout, nothing converted"; break;
        case CLR_ERR_NO_MEMORY: words = "out of memory"; break;
        case CLR_ERR_BAD_FILE_NAME: words = "file name empty or longer than 259 characters"; break;
        case CLR_ERR_INVALID_PARAMETER: words = "invalid parameter"; break;
        case CLR_ERR_INVALID_HANDLE: words = "not a live conversion handle"; break;
        case CLR_ERR_NOTHING_TO_DO: words = "nothing to do"; break;
        case CLR_ERR_UNSUPPORTED_SPACES: words = "this method does not serve this pair of colour spaces"; break;
        case CLR_ERR_INVALID_METHOD: words = "conversion method not available for this pair in this library"; break;
        case CLR_ERR_BAD_PROFILE: words = "ICC profile cannot be opened or read"; break;
        case CLR_ERR_PROFILE_SPACE_MISMATCH: words = "ICC profile colour space does not match the pixels"; break;
        case CLR_ERR_BAD_STRUCT_SIZE: words = "parameter record of the wrong size"; break;
        case CLR_ERR_YUV_FACTORS: words = "YUV chroma factors are not multiples of one another"; break;
        case CLR_ERR_YUV_NOT_PLANAR: words = "vertical chroma subsampling needs a planar YUV layout"; break;
        case CLR_ERR_YUV_PLANAR_PADDING: words = "a planar YUV layout cannot have row padding"; break;
        case CLR_ERR_BAD_HEIGHT: words = "height is not a multiple of the block height"; break;
        case CLR_ERR_BAD_WIDTH: words = "width is not a multiple of the pixel group"; break;
        case CLR_ERR_BAD_WIDTH_AND_HEIGHT: words = "neither width nor height is a multiple of the block size"; break;
        // 1813 and 1814 need their own cases: both are above 1, so without them the fallback below
        // would hand them to strerror as errno values.
        case 1813: words = "the library has no built-in profiles or tables of this kind"; break;
        case 1814: words = "this built-in profile or table is missing from the library"; break;
        default: break;
    }
    if (words) return std::string(words) + " (code " + std::to_string(code) + ")";
    // Reached when words is still null. An unlisted 5, say, ends in "(system error 5)". The
    // strerror text goes into a std::string at once, since a later call may overwrite its buffer.
    if (code > 1) return std::string(std::strerror(code)) + " (system error " + std::to_string(code) + ")";
    return "unknown result (code " + std::to_string(code) + ")";
}

}  // namespace zuclr_cli
