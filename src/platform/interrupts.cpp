// INT 31h (the DPMI host), INT 10h and INT 21h dispatch, protected-mode vectors and the delivery
// of hardware interrupts to the program's handlers.
#include "platform/interrupts.h"

#include <algorithm>
#include <cstring>

#include "hw/pic.h"
#include "platform/bios_video.h"
#include "platform/dpmi_numbers.h"
#include "platform/memory.h"
#include "platform/state.h"

namespace platform {

using detail::S;

namespace {

// The upper half stays as it was, as with a 16-bit register write on a 386.
void SetLow16(uint32_t& reg, uint16_t value) {
    reg = (reg & 0xFFFF0000u) | value;
}

// First fit between the blocks already handed out.
bool AllocateDosBlock(uint16_t paragraphs, detail::DosBlock& block) {
    detail::State& s = S();
    if (paragraphs == 0) return false;
    // The candidate is the first segment after the previous block, or the heap's start. With the
    // heap starting at segment F and blocks at F (10h paragraphs) and F+30h, a request for 20h
    // fails before the first block, moves to F+10h and fits exactly, since F+10h+20h equals F+30h.
    uint32_t candidate = detail::DOS_HEAP_FIRST_SEGMENT;
    auto it = s.dosBlocks.begin();
    for (; it != s.dosBlocks.end(); ++it) {
        if (candidate + paragraphs <= it->segment) break;
        candidate = static_cast<uint32_t>(it->segment) + it->paragraphs;
    }
    // This limits the space behind the last block, and the whole heap when no block is handed out.
    if (candidate + paragraphs > detail::DOS_HEAP_END_SEGMENT) return false;
    block = {static_cast<uint16_t>(candidate), paragraphs, s.nextSelector};
    // The low three bits of an x86 selector hold the table and privilege level, so neighbouring
    // selectors are 8 apart.
    s.nextSelector = static_cast<uint16_t>(s.nextSelector + 8);
    // Inserting at the gap keeps the list sorted by segment, which this search and
    // LargestFreeDosBlock both depend on.
    s.dosBlocks.insert(it, block);
    std::memset(Linear(candidate * 16u), 0, paragraphs * 16u);
    return true;
}

// Measures the gap before each block and the one behind the last, in paragraphs. A full heap gives
// 0.
uint16_t LargestFreeDosBlock() {
    uint32_t largest = 0, candidate = detail::DOS_HEAP_FIRST_SEGMENT;
    for (const detail::DosBlock& b : S().dosBlocks) {
        largest = std::max(largest, b.segment - candidate);
        candidate = static_cast<uint32_t>(b.segment) + b.paragraphs;
    }
    largest = std::max(largest, detail::DOS_HEAP_END_SEGMENT - candidate);
    return static_cast<uint16_t>(largest);
}

// The BIOS and DOS see the same general registers whether the program calls them directly or
// through DPMI 0300h's real-mode call structure; these copy them in and out of either block.
template <typename Block>
void CallBiosVideo(Block& block) {
    // EBP and ES are only inputs here: they carry the font address and are not copied back.
    detail::BiosVideoRegs r{block.eax, block.ebx, block.ecx, block.edx, block.ebp, block.es};
    detail::BiosVideo(r);
    block.eax = r.eax;
    block.ebx = r.ebx;
    block.ecx = r.ecx;
    block.edx = r.edx;
}

// The carry is returned, not stored, because the two block types keep it differently: a field of
// its own in Regs, bit 0 of the flags word in RealModeCall.
template <typename Block>
bool CallDos(Block& block, void* buffer) {
    detail::DosRegs r{block.eax, block.ebx, block.ecx, block.edx, block.esi,
                      block.edi, block.ds,  block.es,  false,     buffer};
    detail::DosFunction(r);
    block.eax = r.eax;
    block.ebx = r.ebx;
    block.ecx = r.ecx;
    block.edx = r.edx;
    block.ds = r.ds;
    block.es = r.es;
    return r.carry;
}

void SimulateRealModeInterrupt(uint8_t vector, RealModeCall& call) {
    if (vector == BIOS_VIDEO_INTERRUPT) {
        CallBiosVideo(call);
    } else if (vector == DOS_INTERRUPT) {
        // With no buffer, the functions that get or change the directory fail with the carry set
        // on this path.
        const bool carry = CallDos(call, nullptr);
        call.flags = static_cast<uint16_t>((call.flags & ~1u) | (carry ? 1u : 0u));
    }
}

// The low 16 bits of EAX choose the service. The carry is cleared up front, so a case touches it
// only to report failure.
void Dpmi(Regs& regs) {
    detail::State& s = S();
    regs.carry = false;
    switch (Low16(regs.eax)) {
        case dpmi::ALLOCATE_DOS_MEMORY: {
            detail::DosBlock block{};
            if (!AllocateDosBlock(Low16(regs.ebx), block)) {
                regs.carry = true;
                SetLow16(regs.eax, dpmi::ERROR_INSUFFICIENT_MEMORY);
                // A failed request also tells the caller how many paragraphs it could still get in
                // one block.
                SetLow16(regs.ebx, LargestFreeDosBlock());
                return;
            }
            SetLow16(regs.eax, block.segment);
            SetLow16(regs.edx, block.selector);
            return;
        }
        case dpmi::FREE_DOS_MEMORY: {
            const uint16_t selector = Low16(regs.edx);
            auto it = std::find_if(s.dosBlocks.begin(), s.dosBlocks.end(),
                                   [selector](const auto& b) { return b.selector == selector; });
            if (it == s.dosBlocks.end()) {
                regs.carry = true;
                SetLow16(regs.eax, dpmi::ERROR_INVALID_SELECTOR);
                return;
            }
            // Dropping the entry is all it takes to free the block: the next first-fit search sees
            // the gap, and the memory is zeroed when it is handed out again.
            s.dosBlocks.erase(it);
            return;
        }
        case dpmi::GET_REAL_MODE_VECTOR: {
            const uint32_t v = detail::RealModeVector(Low8(regs.ebx));
            SetLow16(regs.ecx, static_cast<uint16_t>(v >> 16));
            SetLow16(regs.edx, static_cast<uint16_t>(v & 0xFFFF));
            return;
        }
        case dpmi::SET_REAL_MODE_VECTOR:
            detail::SetRealModeVector(Low8(regs.ebx),
                                      (uint32_t{Low16(regs.ecx)} << 16) | Low16(regs.edx));
            return;
        case dpmi::GET_PROTECTED_VECTOR: {
            const FarHandler h = s.protectedVectors[Low8(regs.ebx)];
            SetLow16(regs.ecx, h.selector);
            // A protected-mode offset takes all 32 bits of EDX, unlike the real-mode case, which
            // fills only DX.
            regs.edx = h.offset;
            return;
        }
        case dpmi::SET_PROTECTED_VECTOR:
            s.protectedVectors[Low8(regs.ebx)] = {Low16(regs.ecx), regs.edx};
            return;
        case dpmi::SIMULATE_REAL_MODE_INTERRUPT:
            if (regs.buffer) {
                SimulateRealModeInterrupt(Low8(regs.ebx), *static_cast<RealModeCall*>(regs.buffer));
            } else {
                regs.carry = true;
            }
            return;
        case dpmi::GET_VERSION: {
            const machine::PicPair& pic = s.machine->pic;
            SetLow16(regs.eax, 0x005A);  // version 0.90
            SetLow16(regs.ebx, 0x0005);  // 32-bit host, interrupts reflected to protected mode
            regs.ecx = (regs.ecx & 0xFFFFFF00u) | 0x03;  // a 386
            // DH gets the master controller's base vector and DL the slave's: bases 08h and 70h
            // would give 0870h.
            SetLow16(regs.edx, static_cast<uint16_t>((pic.baseVector[0] << 8) | pic.baseVector[1]));
            return;
        }
        default: regs.carry = true; return;
    }
}

// A hardware interrupt whose vector still names the DPMI host's default handler: it is passed to
// the real-mode BIOS, which only acknowledges the controllers.
void DefaultHardwareInterrupt(int vector) {
    machine::PicPair& pic = S().machine->pic;
    // The slave's eight lines reach the processor through the master, so an interrupt from the
    // slave must be ended on both controllers. Without that, its in-service bit would hold back
    // later interrupts of the same or lower priority.
    if (vector >= pic.baseVector[1] && vector < pic.baseVector[1] + 8) {
        pic.Write8(hw::pic::SLAVE_COMMAND, hw::pic::NONSPECIFIC_EOI);
    }
    pic.Write8(hw::pic::MASTER_COMMAND, hw::pic::NONSPECIFIC_EOI);
}

}  // namespace

// Stands in for a code address: the offset is the handler's place in the list plus one, so the
// first handler gets 1 and offset 0 names none. Asking again for the same handler gives the same
// address. DeliverInterrupts undoes the numbering.
FarHandler HandlerAddress(InterruptHandler handler) {
    std::vector<InterruptHandler>& handlers = S().handlers;
    auto it = std::find(handlers.begin(), handlers.end(), handler);
    if (it == handlers.end()) it = handlers.insert(handlers.end(), handler);
    return {detail::PROGRAM_CODE_SELECTOR, static_cast<uint32_t>(it - handlers.begin() + 1)};
}

void Int386(uint8_t vector, Regs& regs) {
    switch (vector) {
        case DPMI_INTERRUPT: Dpmi(regs); break;
        case BIOS_VIDEO_INTERRUPT: CallBiosVideo(regs); break;
        case DOS_INTERRUPT: regs.carry = CallDos(regs, regs.buffer); break;
        default: regs.carry = true; break;
    }
    // Each software interrupt is also a point where waiting hardware interrupts get delivered,
    // after the service has finished.
    detail::DeliverInterrupts();
}

namespace detail {

void DeliverInterrupts() {
    State& s = S();
    // The flag is off while a handler runs, so a handler that calls Int386 comes back from here at
    // once and handlers do not nest.
    if (!s.interruptsEnabled || !s.machine) return;
    machine::PicPair& pic = s.machine->pic;
    // The controllers are asked again after each handler, since one may have ended, masked or
    // raised an interrupt. A negative vector means nothing is waiting.
    for (int vector = pic.PendingVector(); vector >= 0; vector = pic.PendingVector()) {
        pic.Acknowledge(vector);
        const FarHandler target = s.protectedVectors[static_cast<size_t>(vector)];
        s.interruptsEnabled = false;
        // Only an address made by HandlerAddress is called; the range check guards the list index.
        // Other targets, such as the entries Bind fills in, get the default treatment.
        if (target.selector == PROGRAM_CODE_SELECTOR && target.offset >= 1 &&
            target.offset <= s.handlers.size()) {
            s.handlers[target.offset - 1]();
        } else {
            DefaultHardwareInterrupt(vector);
        }
        s.interruptsEnabled = true;  // IRET restores the flag the interrupted code had: set
    }
}

// The real-mode table starts at address 0 with four bytes per vector, offset word first, low byte
// first. Vector 1Bh sits at 6Ch, and the bytes 34 12 00 F0 come back as F0001234h.
uint32_t RealModeVector(uint8_t vector) {
    const uint8_t* entry = Linear(vector * 4u);
    const uint16_t offset = static_cast<uint16_t>(entry[0] | (entry[1] << 8));
    const uint16_t segment = static_cast<uint16_t>(entry[2] | (entry[3] << 8));
    return (uint32_t{segment} << 16) | offset;
}

// Takes the packed form that RealModeVector returns, segment in the upper half, so a saved value
// can be put back unchanged.
void SetRealModeVector(uint8_t vector, uint32_t segmentOffset) {
    uint8_t* entry = Linear(vector * 4u);
    entry[0] = static_cast<uint8_t>(segmentOffset & 0xFF);
    entry[1] = static_cast<uint8_t>((segmentOffset >> 8) & 0xFF);
    entry[2] = static_cast<uint8_t>((segmentOffset >> 16) & 0xFF);
    entry[3] = static_cast<uint8_t>((segmentOffset >> 24) & 0xFF);
}

}  // namespace detail
}  // namespace platform
