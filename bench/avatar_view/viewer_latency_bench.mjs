// End-to-end latency of the avatar viewer: from a frame's last OSC datagram reaching
// orvane-avatar to the page having drawn that frame (headless Chromium, software WebGL).
//
// node bench/avatar_view/viewer_latency_bench.mjs --bin build/bin --media TESTDATA/media
//      [--out build/bench/avatar_view] [--seconds 10]
// The frames are a project processed from a clip of webcam_hand_gestures.mp4 (kept in --out),
// played once to record its datagrams, then sent at 30 and at 60 frames per second.
import dgram from 'node:dgram';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { parseArgs } from 'node:util';
import { openBrowser } from '../../tests/avatar_view/browser.mjs';
import { clipProject } from '../../tests/avatar_view/projects.mjs';
import { ToolProcess } from '../../tests/avatar_view/tool_process.mjs';
import { freeUdpPort, openVmcReceiver } from '../../tests/avatar_view/vmc_receiver.mjs';

const { values: args } = parseArgs({
  options: {
    bin: { type: 'string' }, media: { type: 'string' },
    out: { type: 'string', default: 'build/bench/avatar_view' }, seconds: { type: 'string', default: '10' },
  },
});
const PATIENCE_MS = 20000;
const now = () => performance.timeOrigin + performance.now();

// Every datagram orvane-play sends for the project, grouped into frames (each starts with
// /MP/POSEFULL).
async function recordFrames(project) {
  const socket = dgram.createSocket('udp4');
  const frames = [];
  socket.on('message', (datagram) => {
    if (datagram.toString('ascii', 0, 12).startsWith('/MP/POSEFULL')) frames.push([]);
    frames.at(-1)?.push(datagram);
  });
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  const player = new ToolProcess(join(args.bin, 'orvane-play'),
    [project, '--target', `127.0.0.1:${socket.address().port}`, '--fps', '60']);
  if ((await player.exited) !== 0) throw new Error(player.output);
  await sleep(100);
  socket.close();
  return frames;
}

function percentile(sorted, p) {
  return sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];
}

const project = await clipProject({ bin: args.bin, media: args.media, cache: join(args.out, 'projects') },
  { video: 'webcam_hand_gestures.mp4', firstFrame: 40, frameCount: 30 });
const frames = await recordFrames(project);
const vmc = await openVmcReceiver();
const listenPort = await freeUdpPort();
const tool = new ToolProcess(join(args.bin, 'orvane-avatar'),
  ['--listen', `127.0.0.1:${listenPort}`, '--vmc', `127.0.0.1:${vmc.port}`, '--view', '0']);
const viewPort = Number((await tool.waitFor(/viewer on http:\/\/127\.0\.0\.1:(\d+)\//, PATIENCE_MS))[1]);
const browser = await openBrowser();
await browser.page.goto(`http://127.0.0.1:${viewPort}/`);
await browser.page.evaluate(() => window.orvaneViewer.ready);
await browser.page.waitForFunction(() => document.getElementById('connection').textContent === 'connected');

const sender = dgram.createSocket('udp4');
const send = (datagram) => new Promise((resolve) => sender.send(datagram, listenPort, '127.0.0.1', resolve));
let frameNumber = 0;
for (const fps of [30, 60]) {
  const count = Math.round(Number(args.seconds) * fps);
  const sentAt = new Map();
  const start = now();
  for (let i = 0; i < count; ++i) {
    const due = start + (i * 1000) / fps;
    while (now() < due) await sleep(Math.max(0, Math.min(2, due - now())));
    const frame = frames[i % frames.length];
    for (const datagram of frame) await send(datagram);
    sentAt.set(frameNumber++, now());
  }
  await sleep(500);
  const drawnAt = new Map(await browser.page.evaluate(() => [...window.orvaneViewer.state.drawnAt]));
  const latencies = [...sentAt].filter(([n]) => drawnAt.has(n)).map(([n, t]) => drawnAt.get(n) - t)
    .sort((a, b) => a - b);
  console.log(`${fps} fps: ${count} frames sent, ${latencies.length} drawn; latency median ${
    percentile(latencies, 50).toFixed(1)} ms, p95 ${percentile(latencies, 95).toFixed(1)} ms`);
}
sender.close();
await browser.close();
await tool.stop();
vmc.close();
