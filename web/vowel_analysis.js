// Mouth shapes from a short window of voice: the first two formants (F1, F2) estimated by linear
// prediction, matched to the five vowels' typical formants. Pure functions, no Web Audio.
//
// Method: pre-emphasis, Hann window, autocorrelation LPC (Levinson-Durbin) of order
// 2 + rate/1000; the spectral envelope 1/|A| sampled every 25 Hz from 150 Hz to 4 kHz; F1 and F2
// are its two lowest peaks. Each vowel is weighted by closeness in (log F1, log F2), the nearest
// getting the most; the whole is scaled by loudness (RMS in dBFS between a gate and full).

export const VOWELS = ['aa', 'ih', 'ou', 'ee', 'oh'];

// Typical adult formants (Hz) of the vowels VRM's aa, ih, ou, ee, oh depict (a, i, u, e, o;
// u rounded, as most voices say it).
const FORMANTS = {
  aa: [800, 1300],
  ih: [300, 2300],
  ou: [330, 800],
  ee: [480, 1950],
  oh: [520, 850],
};
const SILENCE_DB = -45;   // below: mouth closed
const FULL_DB = -20;      // above: fully open
const CLOSENESS = 0.18;   // distance in log-formant space at which a vowel's weight halves
const ENVELOPE_STEP_HZ = 25;

function lpc(samples, order) {
  const r = new Float64Array(order + 1);
  for (let lag = 0; lag <= order; ++lag) {
    let sum = 0;
    for (let i = lag; i < samples.length; ++i) sum += samples[i] * samples[i - lag];
    r[lag] = sum;
  }
  if (r[0] <= 0) return null;
  r[0] *= 1.0001;  // a little white noise keeps the recursion stable
  const a = new Float64Array(order + 1);
  a[0] = 1;
  let error = r[0];
  for (let i = 1; i <= order; ++i) {
    let k = -r[i];
    for (let j = 1; j < i; ++j) k -= a[j] * r[i - j];
    k /= error;
    const previous = a.slice();
    for (let j = 1; j < i; ++j) a[j] = previous[j] + k * previous[i - j];
    a[i] = k;
    error *= 1 - k * k;
  }
  return a;
}

// The two lowest peaks of the LPC envelope, in Hz; null when fewer are found.
export function formants(samples, sampleRate) {
  const n = samples.length;
  const x = new Float64Array(n);
  for (let i = 0; i < n; ++i) {
    const emphasized = samples[i] - 0.97 * (i > 0 ? samples[i - 1] : 0);
    x[i] = emphasized * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1)));
  }
  const a = lpc(x, Math.round(2 + sampleRate / 1000));
  if (!a) return null;
  const envelope = [];
  for (let f = 150; f <= 4000; f += ENVELOPE_STEP_HZ) {
    const w = (2 * Math.PI * f) / sampleRate;
    let re = 0;
    let im = 0;
    for (let k = 0; k < a.length; ++k) {
      re += a[k] * Math.cos(w * k);
      im -= a[k] * Math.sin(w * k);
    }
    envelope.push([f, -Math.log(re * re + im * im)]);
  }
  const peaks = [];
  for (let i = 1; i + 1 < envelope.length && peaks.length < 2; ++i) {
    if (envelope[i][1] > envelope[i - 1][1] && envelope[i][1] >= envelope[i + 1][1]) peaks.push(envelope[i][0]);
  }
  return peaks.length === 2 ? peaks : null;
}

export function loudnessDb(samples) {
  let sum = 0;
  for (const s of samples) sum += s * s;
  return 10 * Math.log10(sum / samples.length + 1e-12);
}

// { aa, ih, ou, ee, oh } in 0..1 for one window of samples.
export function vowelWeights(samples, sampleRate) {
  const weights = Object.fromEntries(VOWELS.map((v) => [v, 0]));
  const openness = Math.min(1, Math.max(0, (loudnessDb(samples) - SILENCE_DB) / (FULL_DB - SILENCE_DB)));
  if (openness === 0) return weights;
  const found = formants(samples, sampleRate);
  if (!found) return weights;
  const [f1, f2] = found.map(Math.log);
  for (const vowel of VOWELS) {
    const [t1, t2] = FORMANTS[vowel].map(Math.log);
    const distance = Math.hypot(f1 - t1, f2 - t2);
    weights[vowel] = openness / (1 + (distance / CLOSENESS) ** 2);
  }
  return weights;
}
