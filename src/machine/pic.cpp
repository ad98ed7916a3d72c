#include "machine/pic.h"

#include "hw/pic.h"

namespace machine {

namespace {
constexpr int MASTER = 0;
constexpr int SLAVE = 1;
}  // namespace

// As the BIOS leaves them: every line masked but the timer, keyboard and cascade, which no device
// here uses; the program unmasks what it hooks.
PicPair::PicPair()
    : mask{0xF8, 0xFF}, baseVector{hw::pic::MASTER_BASE_VECTOR, hw::pic::SLAVE_BASE_VECTOR} {}

void PicPair::SetLine(int line, bool level) {
    if (line < 0 || line > 15) return;
    const uint16_t bit = static_cast<uint16_t>(1u << line);
    const bool wasHigh = (levels_ & bit) != 0;
    if (level && !wasHigh) request[line >> 3] |= static_cast<uint8_t>(1u << (line & 7));
    levels_ = level ? (levels_ | bit) : (levels_ & ~bit);
}

// Fixed priority: line 0 highest. A line is blocked by any line of equal or higher priority in
// service on its controller.
int PicPair::PendingLine(int controller) const {
    const uint8_t candidates = request[controller] & static_cast<uint8_t>(~mask[controller]);
    for (int line = 0; line < 8; ++line) {
        const uint8_t bit = static_cast<uint8_t>(1u << line);
        if (inService[controller] & bit) return -1;
        if (candidates & bit) return line;
    }
    return -1;
}

int PicPair::RequestedVector() const {
    const int slaveLine = PendingLine(SLAVE);
    // The slave's output is the master's cascade line: requested while the slave has something.
    uint8_t masterRequests = request[MASTER];
    if (slaveLine >= 0) masterRequests |= 1u << hw::pic::CASCADE_LINE;
    const uint8_t candidates = masterRequests & static_cast<uint8_t>(~mask[MASTER]);
    for (int line = 0; line < 8; ++line) {
        const uint8_t bit = static_cast<uint8_t>(1u << line);
        if (inService[MASTER] & bit) return -1;
        if (candidates & bit) {
            if (line == hw::pic::CASCADE_LINE) {
                return slaveLine >= 0 ? baseVector[SLAVE] + slaveLine : -1;
            }
            return baseVector[MASTER] + line;
        }
    }
    return -1;
}

void PicPair::Acknowledge(int vector) {
    auto take = [this](int controller, int line) {
        const uint8_t bit = static_cast<uint8_t>(1u << line);
        request[controller] &= static_cast<uint8_t>(~bit);
        inService[controller] |= bit;
    };
    if (vector >= baseVector[SLAVE] && vector < baseVector[SLAVE] + 8) {
        take(SLAVE, vector - baseVector[SLAVE]);
        inService[MASTER] |= 1u << hw::pic::CASCADE_LINE;
    } else if (vector >= baseVector[MASTER] && vector < baseVector[MASTER] + 8) {
        take(MASTER, vector - baseVector[MASTER]);
    }
}

void PicPair::EndOfInterrupt(int controller, uint8_t command) {
    if ((command & 0xE0) == hw::pic::SPECIFIC_EOI) {
        inService[controller] &= static_cast<uint8_t>(~(1u << (command & 7)));
    } else if ((command & 0xE0) == hw::pic::NONSPECIFIC_EOI) {
        for (int line = 0; line < 8; ++line) {
            const uint8_t bit = static_cast<uint8_t>(1u << line);
            if (inService[controller] & bit) {
                inService[controller] &= static_cast<uint8_t>(~bit);
                break;
            }
        }
    }
}

uint8_t PicPair::Read8(uint16_t port) {
    const int controller = (port & 0x80) ? SLAVE : MASTER;
    // Data port: the mask register. Command port: the request register (OCW3 default).
    return (port & 1) ? mask[controller] : request[controller];
}

void PicPair::Write8(uint16_t port, uint8_t value) {
    const int controller = (port & 0x80) ? SLAVE : MASTER;
    if (port & 1) {
        mask[controller] = value;
    } else if ((value & 0x18) == 0) {  // OCW2: end of interrupt commands
        EndOfInterrupt(controller, value);
    }
    // Initialisation words and OCW3 are not used by anything that runs here.
}

}  // namespace machine
