// The card's sound in the page: an AudioWorklet that plays interleaved stereo frames from a ring
// the page fills, and tells the page how many it has played (the emulated PC is paced by that).
const RING_FRAMES = 1 << 16;  // about 1.5 s at the card's highest rate
const REPORT_EVERY = 4;       // render quanta between reports

class ZirkCardOutput extends AudioWorkletProcessor {
  constructor() {
    super();
    this.ring = new Float32Array(RING_FRAMES * 2);
    this.read = 0;
    this.count = 0;
    this.played = 0;
    this.received = 0;
    this.nonSilentReceived = 0;
    this.dropped = 0;
    this.underruns = 0;
    this.quanta = 0;
    this.port.onmessage = (event) => this.take(event.data);
  }

  take(samples) {
    const frames = samples.length / 2;
    for (let i = 0; i < frames; ++i) {
      const left = samples[2 * i], right = samples[2 * i + 1];
      this.received++;
      if (left !== 0 || right !== 0) this.nonSilentReceived++;
      if (this.count === RING_FRAMES) {
        this.dropped++;
        continue;
      }
      const at = ((this.read + this.count) % RING_FRAMES) * 2;
      this.ring[at] = left;
      this.ring[at + 1] = right;
      this.count++;
    }
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    let starved = false;
    for (let i = 0; i < left.length; ++i) {
      if (this.count === 0) {
        left[i] = right[i] = 0;
        starved = true;
        continue;
      }
      left[i] = this.ring[this.read * 2];
      right[i] = this.ring[this.read * 2 + 1];
      this.read = (this.read + 1) % RING_FRAMES;
      this.count--;
      this.played++;
    }
    if (starved && this.received > 0) this.underruns++;
    if (++this.quanta % REPORT_EVERY === 0) {
      this.port.postMessage({
        played: this.played, received: this.received, nonSilentReceived: this.nonSilentReceived,
        dropped: this.dropped, underruns: this.underruns,
      });
    }
    return true;
  }
}

registerProcessor('zirk-card-output', ZirkCardOutput);
