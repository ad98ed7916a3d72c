#include "gus/card.h"

namespace zirk {

GusCard gusCard;

}  // namespace zirk
