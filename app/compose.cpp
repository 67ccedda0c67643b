#include "app/compose.h"

namespace app {

// The canvas composition needs the raster layer; until then the loaded chunk
// list is written back as it stands.
void ComposeOntoCanvas(png::TPNGObject& /*image*/) {}

}  // namespace app
