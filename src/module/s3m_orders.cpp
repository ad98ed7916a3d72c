// The S3M order list: markers removed, the song ending at the first end mark.
#include <algorithm>

#include "module/s3m_loader.h"

namespace zirk {

uint16_t CleanUpS3mOrders(uint8_t* orders, uint16_t count) {
    uint8_t* end = std::remove(orders, orders + count, S3M_ORDER_MARKER);
    std::fill(end, orders + count, S3M_ORDER_END);
    return static_cast<uint16_t>(std::find(orders, end, S3M_ORDER_END) - orders);
}

}  // namespace zirk
