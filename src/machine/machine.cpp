#include "machine/machine.h"

#include <algorithm>

#include "machine/pc_devices.h"

namespace machine {

Machine::Machine(const MachineSettings& settings)
    : gf1(settings.card, clock,
          [this, irq = settings.card.irq](bool level) { pic.SetLine(irq, level); }),
      pit(clock) {
    // First come, first served: a card placed over one of these devices loses those ports.
    IoDevice* const devices[PC_DEVICES.size()] = {&pic, &pic, &pit};
    for (size_t i = 0; i < PC_DEVICES.size(); ++i) {
        bus.Attach(PC_DEVICES[i].first, PC_DEVICES[i].count, devices[i]);
    }
    gf1.Attach(bus);
}

void Machine::Advance(Nanoseconds duration) {
    AdvanceTo(clock.now + duration);
}

void Machine::AdvanceTo(Nanoseconds time) {
    while (true) {
        const Nanoseconds next = gf1.NextEvent();
        if (next > time) break;
        clock.now = std::max(clock.now, next);
        gf1.RunEvents(clock.now);
    }
    clock.now = std::max(clock.now, time);
}

void Machine::Halt() {
    const Nanoseconds next = gf1.NextEvent();
    // A pending timer event is where the next interrupt comes from; without one, let a short
    // block of time pass so that keys and the end of a run are still noticed.
    if (next != NEVER && next - clock.now <= 100 * IDLE_BLOCK) {
        AdvanceTo(next);
    } else {
        Advance(IDLE_BLOCK);
    }
    gf1.CatchUp();
    if (sink_) sink_->Pace(clock.now);
    PollKeys();
    if (onHalt) onHalt();
}

void Machine::Flush() {
    gf1.CatchUp();
}

void Machine::SetAudioSink(AudioSink* sink) {
    sink_ = sink;
    gf1.SetAudioSink(sink);
}

void Machine::PollKeys() {
    if (keySource) keySource->Poll(keyboard);
}

}  // namespace machine
