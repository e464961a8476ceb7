// Debian's Chromium, started headless by the test itself and driven over the DevTools protocol.
import { spawn } from 'node:child_process';
import { mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { createRequire } from 'node:module';

// playwright-core is a development package of the page's npm project (web/package.json).
const { chromium } = createRequire(new URL('../../web/package.json', import.meta.url))('playwright-core');

const CHROMIUM = process.env.ORVANE_CHROMIUM ?? '/usr/bin/chromium';
const START_PATIENCE_MS = 30000;

async function devToolsPort(profile, child) {
  const deadline = Date.now() + START_PATIENCE_MS;
  while (Date.now() < deadline) {
    if (child.exitCode !== null) throw new Error(`${CHROMIUM} exited with ${child.exitCode}`);
    const text = await readFile(join(profile, 'DevToolsActivePort'), 'utf8').catch(() => '');
    const port = Number(text.split('\n')[0]);
    if (port > 0) return port;
    await sleep(100);
  }
  throw new Error(`${CHROMIUM} did not open its DevTools port within ${START_PATIENCE_MS} ms`);
}

// Returns { browser, page, close() }; the page is 960x540.
export async function openBrowser() {
  const profile = await mkdtemp(join(tmpdir(), 'orvane-chromium-'));
  const child = spawn(CHROMIUM, [
    '--headless=new', '--remote-debugging-port=0', `--user-data-dir=${profile}`,
    '--no-first-run', '--no-default-browser-check', '--disable-gpu-sandbox',
    '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--autoplay-policy=no-user-gesture-required',
    '--window-size=960,540',
    // Chromium's sandbox refuses to run as root (CI containers).
    ...(process.getuid() === 0 ? ['--no-sandbox'] : []),
    'about:blank',
  ], { stdio: ['ignore', 'ignore', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (chunk) => { errors = (errors + chunk).slice(-4000); });
  let browser;
  try {
    const port = await devToolsPort(profile, child);
    browser = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
  } catch (error) {
    child.kill('SIGKILL');
    throw new Error(`${error.message}\n${errors}`);
  }
  const context = browser.contexts()[0];
  const page = context.pages()[0] ?? await context.newPage();
  await page.setViewportSize({ width: 960, height: 540 });
  return {
    browser,
    page,
    async close() {
      await browser.close().catch(() => {});
      child.kill('SIGTERM');
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
      // Its helper processes may still write into the profile for a moment.
      for (let attempt = 0; attempt < 20; ++attempt) {
        try {
          await rm(profile, { recursive: true, force: true });
          return;
        } catch {
          await sleep(100);
        }
      }
    },
  };
}
