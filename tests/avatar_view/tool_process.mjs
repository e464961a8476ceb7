// The project's command-line tools as child processes.
import { spawn } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';

export class ToolProcess {
  constructor(program, args) {
    this.command = `${program} ${args.join(' ')}`;
    this.output = '';
    this.child = spawn(program, args, { stdio: ['ignore', 'pipe', 'pipe'] });
    this.child.stdout.on('data', (chunk) => { this.output += chunk; });
    this.child.stderr.on('data', (chunk) => { this.output += chunk; });
    this.exited = new Promise((resolve) => this.child.once('exit', (code) => resolve(code)));
  }

  // The first match of `pattern` in the output, waiting up to `patience_ms`.
  async waitFor(pattern, patience_ms) {
    const deadline = Date.now() + patience_ms;
    for (;;) {
      const match = this.output.match(pattern);
      if (match) return match;
      if (this.child.exitCode !== null || Date.now() > deadline) {
        throw new Error(`${this.command}: no ${pattern} in its output:\n${this.output}`);
      }
      await sleep(50);
    }
  }

  async stop() {
    if (this.child.exitCode === null) this.child.kill('SIGINT');
    return this.exited;
  }
}

// Runs a tool to its end; throws with its output when it fails.
export async function runTool(program, args) {
  const tool = new ToolProcess(program, args);
  const code = await tool.exited;
  if (code !== 0) throw new Error(`${tool.command} exited with ${code}:\n${tool.output}`);
  return tool.output;
}
