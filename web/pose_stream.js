// The WebSocket to orvane-avatar: pose messages in, smoothing settings both ways. Reconnects
// every second while the tool is not running.
import { decodePoseMessage, PoseMessageError } from './pose_message.js';
import { text } from './page_text.js';

const RECONNECT_MS = 1000;

export class PoseStream {
  constructor(url, { onPose, onStatus, onSmoothing, onProblem }) {
    this.url = url;
    this.handlers = { onPose, onStatus, onSmoothing, onProblem };
    this.socket = null;
    this.connect();
  }

  connect() {
    this.handlers.onStatus('connecting');
    const socket = new WebSocket(this.url);
    socket.binaryType = 'arraybuffer';
    socket.onopen = () => this.handlers.onStatus('connected');
    socket.onclose = () => {
      this.handlers.onStatus('disconnected');
      setTimeout(() => this.connect(), RECONNECT_MS);
    };
    socket.onmessage = (event) => this.receive(event.data);
    this.socket = socket;
  }

  // One message from the tool: a binary pose or a JSON text.
  receive(data) {
    if (typeof data === 'string') {
      let message;
      try {
        message = JSON.parse(data);
      } catch {
        this.handlers.onProblem(text('stream.notJson', { text: data.slice(0, 80) }));
        return;
      }
      if (message.smoothing) this.handlers.onSmoothing(message.smoothing);
      if (message.error) this.handlers.onProblem(text('stream.settingRefused', { error: message.error }));
      return;
    }
    try {
      this.handlers.onPose(decodePoseMessage(data), data);
    } catch (error) {
      if (!(error instanceof PoseMessageError)) throw error;
      this.handlers.onProblem(error.message);
    }
  }

  sendSmoothing(smoothing) {
    if (this.socket?.readyState === WebSocket.OPEN) this.socket.send(JSON.stringify({ smoothing }));
  }
}
