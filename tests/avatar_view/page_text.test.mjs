// The page's texts (web/page_text.js): both languages have every text with the same
// placeholders, the language follows ?lang= and then the browser, and values fill placeholders.
import assert from 'node:assert/strict';
import { readFile, readdir } from 'node:fs/promises';
import { test } from 'node:test';
import { TEXTS, pageLanguage, setLanguage, text } from '../../web/page_text.js';
import { checkVrmFile } from '../../web/vrm_file_check.js';
import { decodePoseMessage } from '../../web/pose_message.js';
import { pngHeader, toGlb, triangleModel } from './synthetic_glb.mjs';
import { poseMessage } from './viewer_message.mjs';

const web = new URL('../../web/', import.meta.url);
const placeholders = (template) => [...template.matchAll(/\{(\w+)\}/g)].map((m) => m[1]).sort();

test('English and Japanese have the same texts with the same placeholders', () => {
  assert.deepEqual(Object.keys(TEXTS.ja).sort(), Object.keys(TEXTS.en).sort());
  for (const [key, english] of Object.entries(TEXTS.en)) {
    assert.ok(english && TEXTS.ja[key], `"${key}" is empty`);
    assert.deepEqual(placeholders(TEXTS.ja[key]), placeholders(english), `"${key}"'s placeholders`);
  }
});

test('the tables have every text the page names and no other', async () => {
  const html = await readFile(new URL('index.html', web), 'utf8');
  const named = [...html.matchAll(/data-text="([^"]+)"/g)].map((m) => m[1]);
  assert.ok(named.includes('smoothing.legend'), 'index.html names no texts');
  for (const file of (await readdir(web)).filter((name) => name.endsWith('.js'))) {
    const source = await readFile(new URL(file, web), 'utf8');
    named.push(...[...source.matchAll(/\btext\('([^']+)'/g)].map((m) => m[1]));
  }
  // viewer.js shows the stream's state as `status.${status}`.
  named.push('status.connecting', 'status.connected', 'status.disconnected');
  for (const key of named) assert.ok(Object.hasOwn(TEXTS.en, key), `no text "${key}"`);
  for (const key of Object.keys(TEXTS.en)) assert.ok(named.includes(key), `"${key}" is not used`);
});

test('the language: ?lang= when ja or en, else the browser\'s first preferred language', () => {
  const browsers = [
    [['ja-JP', 'en-US'], 'ja'], [['ja'], 'ja'], [['JA-jp'], 'ja'], [['en-US', 'ja-JP'], 'en'],
    [['de-DE'], 'en'], [[], 'en'], [undefined, 'en'],
  ];
  // The query and the language it forces, null for the browser's.
  const queries = [['?lang=ja', 'ja'], ['?lang=en', 'en'], ['?lang=fr', null], ['?lang=', null],
    ['?lang=toString', null], ['', null], ['?other=1', null]];
  for (const [search, forced] of queries) {
    for (const [languages, browser] of browsers) {
      assert.equal(pageLanguage(search, languages), forced ?? browser, `${search} with ${JSON.stringify(languages)}`);
    }
  }
});

test('placeholders are filled once with the values given', () => {
  setLanguage('en');
  assert.equal(text('animation.playing', { name: 'walk {seconds}.vrma', seconds: '2.5' }),
    'playing walk {seconds}.vrma (2.5 s)');
  assert.equal(text('none'), 'none');
  setLanguage('ja');
  assert.equal(text('animation.playing', { name: 'walk.vrma', seconds: '2.5' }), 'walk.vrma を再生中 (2.5 秒)');
  assert.throws(() => text('animation.playing', { name: 'walk.vrma' }), /needs a value for \{seconds\}/);
  assert.throws(() => text('no.such.text'), /no text "no\.such\.text"/);
  assert.throws(() => setLanguage('fr'), /no texts in "fr"/);
  setLanguage('en');
});

test('in Japanese, refusals and pose warnings keep file names, numbers and bone names', () => {
  setLanguage('ja');
  try {
    const huge = toGlb(triangleModel({ image: pngHeader(16384, 16384) }));
    assert.throws(() => checkVrmFile(huge, 'my.vrm'), { message:
      'my.vrm は読み込めません: 画像 0 は 16384 × 16384 ピクセルです。このビューアーで使えるテクスチャーは 4096 × 4096 までです' });
    const far = triangleModel();
    far.json.nodes[1].translation = [0, 1e38, 0];
    assert.throws(() => checkVrmFile(toGlb(far), 'my.vrm'), { message:
      'my.vrm は読み込めません: ノード 1 (Hips) の translation (0, 1e+38, 0) が ±10000 を超えています。アバターの部位がある範囲ではありません' });
    const turned = poseMessage(12, { rotations: { leftUpperArm: [0, 0, 0, 2] } });
    assert.throws(() => decodePoseMessage(new Uint8Array(turned).buffer), { message:
      'ポーズメッセージ 12 を無視しました: leftUpperArm の回転 (0, 0, 0, 2) が単位クォータニオンではありません' });
  } finally {
    setLanguage('en');
  }
});
