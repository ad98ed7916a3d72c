// The checking build's look at the chip's cached answers: each is recomputed from what it stands
// for (the voices, the timers, the frame counts) and compared. A disagreement names the cache and
// stops the program there, at the access that found it.
#include <bit>
#include <cstdio>
#include <cstdlib>

#include "machine/gf1.h"

namespace machine {

namespace {

[[noreturn]] void CacheDisagrees(const char* what, long long cached, long long recomputed) {
    std::fprintf(stderr, "GF1 cache %s disagrees: cached %lld, recomputed %lld\n", what, cached,
                 recomputed);
    std::abort();
}

void Expect(const char* what, long long cached, long long recomputed) {
    if (cached != recomputed) CacheDisagrees(what, cached, recomputed);
}

}  // namespace

void Gf1::CheckCaches(Nanoseconds now) const {
    using namespace hw::gf1;
    Expect("the access's time", now, clock_.now);
    Expect("voice", voice_, voiceSelect_ & 0x1F);

    Expect("nextEvent", nextEvent_, std::min(timers_[0].next, timers_[1].next));

    // The frame count: `due_` counted at some earlier instant, `quietUntil_` the first instant
    // a further frame is due.
    const uint64_t dueNow = frames_.DueSinceAnchor(now);
    Expect("quietUntil", quietUntil_, frames_.DueTime(due_ + 1));
    if (due_ > dueNow) CacheDisagrees("due (ahead of the clock)", due_, dueNow);
    Expect("renderedUntil", renderedUntil_,
           frames_.renderedSinceAnchor == due_ ? quietUntil_ : gf1::FOREVER_AGO);

    uint32_t irq = 0;
    uint32_t pending = 0;
    for (uint32_t v = 0; v < MAX_VOICES; ++v) {
        const gf1::Voice& voice = voices_[v];
        if ((voice.control & VOICE_IRQ_ENABLE) || (voice.rampControl & RAMP_IRQ_ENABLE)) {
            irq |= 1u << v;
        }
        if (voice.WaveIrq() || voice.RampIrq()) pending |= 1u << v;
    }
    Expect("irqVoices", irqVoices_, irq);
    if ((pending & ~flaggedVoices_) != 0) {
        CacheDisagrees("flaggedVoices (a pending voice missing)", flaggedVoices_, pending);
    }

    uint32_t behind = 0;
    for (uint32_t v = 0; v < activeVoices_; ++v) {
        if (voiceAt_[v] != due_) behind |= 1u << v;
        if (voiceAt_[v] > due_) CacheDisagrees("voiceAt (ahead of due)", voiceAt_[v], due_);
        if (voiceAt_[v] < frames_.renderedSinceAnchor ||
            voiceAt_[v] - frames_.renderedSinceAnchor > gf1::LAZY_FRAMES) {
            CacheDisagrees("voiceAt (outside the accumulators)", voiceAt_[v],
                           frames_.renderedSinceAnchor);
        }
    }
    Expect("behindVoices", behindVoices_, behind);
    Expect("staleVoices", staleVoices_, irq != 0 ? ~0u : behind);
    Expect("raisedSinceLine", raisedSinceLine_, 0);

    // The line as the status bits of the voices and timers ask for it.
    uint8_t status = timerStatus_;
    for (uint32_t mask = pending; mask != 0; mask &= mask - 1) {
        const gf1::Voice& voice = voices_[std::countr_zero(mask)];
        if (voice.WaveIrq()) status |= IRQ_STATUS_WAVE;
        if (voice.RampIrq()) status |= IRQ_STATUS_RAMP;
    }
    Expect("lineLevel", lineLevel_, LineLevel(status));

    // A steady record promises that the voice, played on to now, still shows the control bits
    // it shows: play a copy and look.
    for (uint32_t v = 0; v < MAX_VOICES; ++v) {
        if (steadyUntil_[v] == gf1::FOREVER_AGO) continue;
        if (irq != 0) CacheDisagrees("steadyUntil (kept while a voice may interrupt)", v, irq);
        if (v >= activeVoices_) CacheDisagrees("steadyUntil (an inactive voice)", v, activeVoices_);
        if (now >= steadyUntil_[v] || !Running()) continue;
        gf1::Voice played = voices_[v];
        const uint64_t frames = dueNow - voiceAt_[v];
        gf1::RunVoice(played, memory_.Data(), static_cast<uint32_t>(frames), nullptr, nullptr);
        if (gf1::ControlByte(played) != gf1::ControlByte(voices_[v]) ||
            gf1::RampControlByte(played) != gf1::RampControlByte(voices_[v])) {
            CacheDisagrees("steadyUntil (the control bits change before it)", steadyUntil_[v], now);
        }
    }
}

}  // namespace machine
