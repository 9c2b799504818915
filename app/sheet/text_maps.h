// The maps that are not JSON: the libGDX / Spine text atlas, the Starling / Sparrow
// XML and CSS classes, written and read back. Used through sheet_map.h.
#pragma once

#include <string>

#include "app/sheet/sheet_map.h"

namespace sheet {

// Every page with its regions; pma: true on each page of a premultiplied map.
std::string LibgdxText(const SheetMap& map);
// One page: its SubTextures, trimmed ones with frameX/frameY as the negated offset.
std::string StarlingText(const SheetMap& map);
// One rule a frame: a trimmed frame's element has its source size, the trimmed
// pixels placed by background-position inside its padding.
std::string CssText(const SheetMap& map);

SheetMap ReadLibgdx(const std::string& text);
SheetMap ReadStarling(const std::string& text);
SheetMap ReadCss(const std::string& text);

// Raises ESheetError when the frame's rectangle does not lie in its source size.
void CheckPlaced(const MapFrame& frame);

}  // namespace sheet
