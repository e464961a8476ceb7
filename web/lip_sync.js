// Lip-sync: the microphone (only when the person asks) or an audio file, analysed in the page
// each animation frame into the mouth expressions. Nothing leaves the browser.
import { vowelWeights } from './vowel_analysis.js';

// 16 kHz keeps the formants of speech (below 4 kHz) and makes the analysis cheap; Web Audio
// resamples the microphone and decoded files to it.
const ANALYSIS_RATE_HZ = 16000;
const WINDOW_SAMPLES = 512;  // 32 ms

export class LipSync {
  constructor() {
    this.context = null;
    this.analyser = null;
    this.source = null;
    this.microphone = null;
    this.samples = new Float32Array(WINDOW_SAMPLES);
    this.onEnded = () => {};
  }

  async #start() {
    this.stop();
    if (!this.context) {
      this.context = new AudioContext({ sampleRate: ANALYSIS_RATE_HZ });
      this.analyser = this.context.createAnalyser();
      this.analyser.fftSize = WINDOW_SAMPLES;
    }
    await this.context.resume();
  }

  async listenToMicrophone() {
    await this.#start();
    this.microphone = await navigator.mediaDevices.getUserMedia({ audio: true });
    this.source = this.context.createMediaStreamSource(this.microphone);
    this.source.connect(this.analyser);
  }

  // Plays the file aloud and follows it; throws when the browser cannot decode it.
  async playFile(bytes) {
    await this.#start();
    const audio = await this.context.decodeAudioData(bytes);
    const player = this.context.createBufferSource();
    player.buffer = audio;
    player.connect(this.analyser);
    player.connect(this.context.destination);
    player.onended = () => {
      if (this.source === player) {
        this.stop();
        this.onEnded();
      }
    };
    this.source = player;
    player.start();
  }

  stop() {
    if (this.source) {
      this.source.onended = null;
      if (this.source.stop) this.source.stop();
      this.source.disconnect();
    }
    this.microphone?.getTracks().forEach((track) => track.stop());
    this.source = null;
    this.microphone = null;
  }

  get running() {
    return this.source !== null;
  }

  // The mouth expressions for the latest window, or null while not running.
  mouth() {
    if (!this.running) return null;
    this.analyser.getFloatTimeDomainData(this.samples);
    return vowelWeights(this.samples, this.context.sampleRate);
  }
}
