// Receives the VMC protocol bundles orvane-avatar sends (UDP on 127.0.0.1), a frame's messages
// spread over several, and reads from each frame the bones' local rotations and the blend shape
// values, with an OSC reader of its own.
import dgram from 'node:dgram';

function paddedString(buffer, offset) {
  const end = buffer.indexOf(0, offset);
  return { text: buffer.toString('ascii', offset, end), next: (end + 4) & ~3 };
}

function readMessage(buffer) {
  const address = paddedString(buffer, 0);
  const tags = paddedString(buffer, address.next);
  let at = tags.next;
  const args = [];
  for (const tag of tags.text.slice(1)) {
    if (tag === 'f') { args.push(buffer.readFloatBE(at)); at += 4; }
    else if (tag === 'i') { args.push(buffer.readInt32BE(at)); at += 4; }
    else if (tag === 's') { const s = paddedString(buffer, at); args.push(s.text); at = s.next; }
    else throw new Error(`VMC message ${address.text}: argument type "${tag}" not expected`);
  }
  return { address: address.text, args };
}

// Adds one bundle's messages to `frame` ({ bones: Map(unity name -> [x, y, z, w] in Unity's
// axes), blend: Map(name -> value) }); true when it ends the frame (/VMC/Ext/Blend/Apply).
export function readVmcBundle(buffer, frame) {
  if (paddedString(buffer, 0).text !== '#bundle') throw new Error('VMC datagram is not a bundle');
  let ended = false;
  for (let at = 16; at < buffer.length;) {
    const size = buffer.readInt32BE(at);
    const message = readMessage(buffer.subarray(at + 4, at + 4 + size));
    at += 4 + size;
    if (message.address === '/VMC/Ext/Bone/Pos') frame.bones.set(message.args[0], message.args.slice(4, 8));
    if (message.address === '/VMC/Ext/Blend/Val') frame.blend.set(message.args[0], message.args[1]);
    if (message.address === '/VMC/Ext/Blend/Apply') ended = true;
  }
  return ended;
}

// Collects every frame in arrival order: frame k is the k-th solved frame.
export async function openVmcReceiver() {
  const socket = dgram.createSocket('udp4');
  const frames = [];
  let frame = { bones: new Map(), blend: new Map() };
  socket.on('message', (datagram) => {
    if (!readVmcBundle(datagram, frame)) return;
    frames.push(frame);
    frame = { bones: new Map(), blend: new Map() };
  });
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  return { port: socket.address().port, frames, close: () => socket.close() };
}

// A UDP port free a moment ago.
export async function freeUdpPort() {
  const socket = dgram.createSocket('udp4');
  await new Promise((resolve) => socket.bind(0, '127.0.0.1', resolve));
  const { port } = socket.address();
  await new Promise((resolve) => socket.close(resolve));
  return port;
}
