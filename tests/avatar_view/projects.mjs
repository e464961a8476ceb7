// Projects made from short clips of the test videos: cut with ffmpeg, processed by
// orvane-process once and kept in the build folder, since processing takes a while.
import { access, mkdir, rm, writeFile } from 'node:fs/promises';
import { join } from 'node:path';
import { runTool } from './tool_process.mjs';

export async function clipProject({ bin, media, cache }, { video, firstFrame, frameCount }) {
  const name = `${video.replace(/\.\w+$/, '')}_${firstFrame}_${frameCount}`;
  const folder = join(cache, name);
  const done = await access(join(folder, 'data.json')).then(() => true, () => false);
  if (!done) {
    await mkdir(cache, { recursive: true });
    const clip = join(cache, `${name}.avi`);
    await runTool('ffmpeg', ['-v', 'error', '-y', '-i', join(media, video),
      '-vf', `select=between(n\\,${firstFrame}\\,${firstFrame + frameCount - 1}),setpts=N/FRAME_RATE/TB`,
      '-c:v', 'mjpeg', '-q:v', '3', clip]);
    await runTool(join(bin, 'orvane-process'), [clip, folder]);
    await rm(clip);
  }
  return folder;
}

// Frames (ranges such as "10-29") whose left and right hands playback sends as "no hand".
export async function discardHands(project, frames) {
  await writeFile(join(project, 'fix_string_entries'), `${frames}\n${frames}\n\n\n`);
}
