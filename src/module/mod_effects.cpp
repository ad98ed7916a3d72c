// ProTracker effects into EffectCodes.
#include "module/effect_mapping.h"

namespace zirk {

MappedEffect MapModEffect(uint8_t number, uint8_t param) {
    const uint8_t e = number & 0x0F;
    switch (e) {
        case 0x0:
            if (param == 0) return {FX_NONE, 0};
            return {FX_ARPEGGIO, param};
        case 0xE:
            // The extended effects E0x..EFx each get a code of their own, with x as parameter.
            return {static_cast<uint8_t>(FX_SET_FILTER + (param >> 4)),
                    static_cast<uint8_t>(param & 0x0F)};
        case 0xF: return {param < 0x20 ? FX_SET_TEMPO : FX_SET_BPM, param};
        default:
            // Effects 1 to D land on codes 2 to 14 in the same order.
            return {static_cast<uint8_t>(e + 1), param};
    }
}

}  // namespace zirk
