// Rewrites the JSON chunk of a binary glTF (.glb / .vrm), for making broken avatars from a good one.
const JSON_CHUNK = 0x4e4f534a;
const BIN_CHUNK = 0x004e4942;

const padded = (bytes, fill) => Buffer.concat([bytes, Buffer.alloc((4 - (bytes.length % 4)) % 4, fill)]);

function chunk(type, data) {
  const header = Buffer.alloc(8);
  header.writeUInt32LE(data.length, 0);
  header.writeUInt32LE(type, 4);
  return Buffer.concat([header, data]);
}

// edit(json, append): `append(bytes)` adds bytes to the end of the binary chunk and returns the
// offset they start at.
export function editGlbJson(bytes, edit) {
  const buffer = Buffer.from(bytes);
  const jsonLength = buffer.readUInt32LE(12);
  if (buffer.readUInt32LE(16) !== JSON_CHUNK) throw new Error('the first chunk is not JSON');
  const json = JSON.parse(buffer.toString('utf8', 20, 20 + jsonLength));
  const binAt = 20 + jsonLength;
  if (buffer.readUInt32LE(binAt + 4) !== BIN_CHUNK) throw new Error('the second chunk is not binary');
  let bin = buffer.subarray(binAt + 8, binAt + 8 + buffer.readUInt32LE(binAt));
  const rest = buffer.subarray(binAt + 8 + bin.length);
  edit(json, (extra) => {
    const at = bin.length;
    bin = padded(Buffer.concat([bin, extra]), 0);
    json.buffers[0].byteLength = bin.length;
    return at;
  });
  const body = Buffer.concat([
    chunk(JSON_CHUNK, padded(Buffer.from(JSON.stringify(json), 'utf8'), 0x20)), chunk(BIN_CHUNK, bin), rest]);
  const header = Buffer.alloc(12);
  header.write('glTF', 0, 'ascii');
  header.writeUInt32LE(2, 4);
  header.writeUInt32LE(12 + body.length, 8);
  return Buffer.concat([header, body]);
}
