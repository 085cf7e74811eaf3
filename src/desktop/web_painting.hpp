// How the web view paints its layers. On a machine without a GPU render node
// Mesa draws GL in software (llvmpipe); painting every layer tile through it
// costs more than Skia painting the tiles on the CPU, and under load the
// frames fall seconds behind the keys. There the web view is told to paint on
// the CPU; compositing and WebGL stay on GL.
#pragma once

#include <filesystem>
#include <string>

namespace nubo {

// True when `dri_dir` (normally /dev/dri) holds no "renderD*" node.
bool gl_is_software_only(const std::filesystem::path& dri_dir);

// Sets WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 for the web processes to come when
// GL is software only, unless the variable is already set (a user's "0" keeps
// GPU painting). Call before the first web view is made. Answers whether CPU
// painting is in effect.
bool choose_web_painting(const std::filesystem::path& dri_dir = "/dev/dri");

// The page's note of how GL is drawn, run at document start:
// window.__nuboGraphics = {softwareGl}. Where GL is software only, one photo
// grade through WebGL holds the page's thread for a second or more, so the
// page grades what its screens show on a worker instead.
std::string graphics_note_script(bool software_gl);

}  // namespace nubo
