#include "machine/io_bus.h"

#include <algorithm>

namespace machine {

uint16_t IoDevice::Read16(uint16_t port) {
    uint16_t low = Read8(port);
    return static_cast<uint16_t>(low | (Read8(static_cast<uint16_t>(port + 1)) << 8));
}

void IoDevice::Write16(uint16_t port, uint16_t value) {
    Write8(port, static_cast<uint8_t>(value & 0xFF));
    Write8(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(value >> 8));
}

void IoBus::Attach(uint16_t firstPort, uint16_t count, IoDevice* device) {
    ranges_.push_back({firstPort, count, device});
}

void IoBus::Detach(IoDevice* device) {
    std::erase_if(ranges_, [device](const Range& r) { return r.device == device; });
}

IoDevice* IoBus::Find(uint16_t port) const {
    for (const Range& r : ranges_) {
        if (port >= r.first && port - r.first < r.count) return r.device;
    }
    return nullptr;
}

uint8_t IoBus::Read8(uint16_t port) {
    IoDevice* device = Find(port);
    uint8_t value = device ? device->Read8(port) : 0xFF;
    if (trace) trace->push_back({PortAccess::READ8, port, value});
    return value;
}

uint16_t IoBus::Read16(uint16_t port) {
    IoDevice* device = Find(port);
    uint16_t value = device ? device->Read16(port) : 0xFFFF;
    if (trace) trace->push_back({PortAccess::READ16, port, value});
    return value;
}

void IoBus::Write8(uint16_t port, uint8_t value) {
    if (trace) trace->push_back({PortAccess::WRITE8, port, value});
    if (IoDevice* device = Find(port)) device->Write8(port, value);
}

void IoBus::Write16(uint16_t port, uint16_t value) {
    if (trace) trace->push_back({PortAccess::WRITE16, port, value});
    if (IoDevice* device = Find(port)) device->Write16(port, value);
}

}  // namespace machine
