// The files of the HTML page, embedded in the program when it is built.
#ifndef TRILAX_INSPECT_PAGE_HTML_ASSETS_H
#define TRILAX_INSPECT_PAGE_HTML_ASSETS_H

#include <cstddef>

// ---- Embedded files ----------------------------------------------------------------------

// One file as it stands in the source tree: `size` bytes at `bytes`, followed by a 0 that
// `size` does not count. Every file but the template is free of "</script" and "<!--", so it
// can stand as the text of a script element.
struct BtHtmlAsset {
    const char *name;  // the file name, without its folder
    const unsigned char *bytes;
    std::size_t size;
};

// The page template (inspect/page/page.html), its style sheet, the loader that links the
// modules, and the 3-D library's licence.
extern const BtHtmlAsset htmlTemplate;
extern const BtHtmlAsset htmlStyle;
extern const BtHtmlAsset htmlLoader;
extern const BtHtmlAsset htmlLicence;

// The JavaScript modules in the order the loader links them: the 3-D library first, the
// page's entry module last.
extern const BtHtmlAsset htmlModules[];
extern const int htmlModuleCount;

#endif  // TRILAX_INSPECT_PAGE_HTML_ASSETS_H
