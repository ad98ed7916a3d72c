#include "platform/state.h"

namespace platform::detail {

State state;

}  // namespace platform::detail
