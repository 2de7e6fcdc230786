/*
 * Supplies the text side of the blend modes: a table pairs each mode with a key and a summary, a
 * second table adds alternative spellings, and the operations macro at the end builds the type's
 * operations from both. All the data is constant and fixed at compile time.
 */
#include "type/ZemBlendMode.h"

#include "type/list/ZemList.h"

ZEM_MODULE_DETAILS(ZemBlendMode,
                   "{ \"title\" : \"Blend Mode\", \"description\" : \"Blend Mode Enum.\", "
                   "\"keywords\" : [ \"blend, mix\" ], \"version\" : \"1.0.0\", "
                   "\"dependencies\" : [ \"ZemList_ZemBlendMode\" ] }");

namespace {

// Rows stand in the order of the enumeration's values, so row 1 belongs to Multiply. A new mode
// needs its row at the matching position.
constexpr ZemEnumerationName names[] = {
    {"normal", "Normal — Alpha"},
    {"multiply", "Multiply — b•f"},
    {"darker-components", "Darker Components — min(b,f)"},
    {"darker-color", "Darker Color — min(b,f)"},
    {"linear-burn", "Linear Burn — b+f-1"},
    {"color-burn", "Color Burn — 1-(1-b)/f"},
    {"screen", "Screen — 1-(1-b)•(1-f)"},
    {"lighter-components", "Lighter Components — max(b,f)"},
    {"lighter-color", "Lighter Color — max(b,f)"},
    {"linear-dodge", "Linear Dodge (Add) — b+f"},
    {"color-dodge", "Color Dodge — b/(1-f)"},
    {"overlay", "Overlay"},
    {"soft-light", "Soft Light"},
    {"hard-light", "Hard Light"},
    {"vivid-light", "Vivid Light"},
    {"linear-light", "Linear Light"},
    {"pin-light", "Pin Light"},
    {"hard-mix", "Hard Mix"},
    {"difference", "Difference — abs(b-f)"},
    {"exclusion", "Exclusion — b+f-2•b•f"},
    {"subtract", "Subtract — b-f"},
    {"divide", "Divide — b/f"},
    {"hue", "Hue"},
    {"saturation", "Saturation"},
    {"color", "Color"},
    {"luminosity", "Luminosity"},
    {"power", "Power — b^f"},
};
// Catches a missing or surplus row, but not two rows that have changed places.
static_assert(std::size(names) == ZemBlendMode_Power + 1, "one row per mode");

// The singular forms of two keys.
constexpr ZemEnumerationAlias aliases[] = {
    {"darker-component", ZemBlendMode_DarkerComponents},
    {"lighter-component", ZemBlendMode_LighterComponents},
};

// The second member is the key and summary pair for a value that has no row.
constexpr ZemEnumerationForms forms{names, {"", ""}, aliases};

}  // namespace

ZEM_ENUMERATION_OPERATIONS(ZemBlendMode, forms)
