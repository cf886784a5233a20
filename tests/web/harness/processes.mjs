// The processes that a browser engine's run starts, watched: a process that
// exits before the harness ends it fails the run at once, with its name, and
// the harness can tell whether any of them is left.

import fs from 'node:fs';

/** The parent and the process group of each process on this machine,
 * from /proc. */
function processTable() {
  /** @type {Map<number, {parent: number, group: number}>} */
  const table = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, 'utf8');
      // pid (comm) state ppid pgrp ...: comm may hold spaces and parentheses.
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      table.set(Number(name), { parent: Number(fields[1]), group: Number(fields[2]) });
    } catch {
      // gone meanwhile
    }
  }
  return table;
}

/** `pid` and every process descended from it, and every process of the
 * group that `pid` leads: a helper whose parent has died is another
 * process's child, but stays in its group. */
export function family(/** @type {number} */ pid) {
  const table = processTable();
  const found = [pid];
  for (const [other, { group }] of table) if (group === pid && other !== pid) found.push(other);
  for (let i = 0; i < found.length; i += 1) {
    for (const [child, { parent }] of table) if (parent === found[i] && !found.includes(child)) found.push(child);
  }
  return found.filter((p) => alive(p));
}

/** Whether the process `pid` is there (and not a zombie). */
export function alive(/** @type {number} */ pid) {
  try {
    return !/^\d+ \(.*\) Z/s.test(fs.readFileSync(`/proc/${pid}/stat`, 'utf8'));
  } catch {
    return false;
  }
}

/** The longest a call to a browser's driver may take. */
export const kCallMilliseconds = 30_000;

/** A call to a driver that got no answer within its limit. */
export class NoAnswer extends Error {}

/** A watch over the processes of a run: `died` rejects as soon as one of
 * them has exited without being ended, saying which. */
export class ProcessWatch {
  constructor() {
    /** @type {Map<number, string>} the processes watched, by pid, with their names */
    this.watched = new Map();
    this.ending = false;
    /** @type {(error: Error) => void} */
    let fail = () => {};
    /** @type {Promise<never>} */
    this.died = new Promise((_, reject) => {
      fail = reject;
    });
    // Nobody may be waiting when it fails.
    this.died.catch(() => {});
    /** @type {Error | null} why the run failed, once a process has died */
    this.failure = null;
    this.fail = (/** @type {Error} */ error) => {
      this.failure ??= error;
      fail(error);
    };
    this.timer = setInterval(() => this.look(), 200);
    this.timer.unref();
  }

  /** Watches the process `pid`, called `name`. */
  watch(/** @type {number | undefined} */ pid, /** @type {string} */ name) {
    if (pid !== undefined) this.watched.set(pid, name);
  }

  /** Stops watching `pid`: the harness ends it itself. */
  forget(/** @type {number | undefined} */ pid) {
    if (pid !== undefined) this.watched.delete(pid);
  }

  /** Fails the watch if one of its processes has exited. */
  look() {
    if (this.ending) return;
    for (const [pid, name] of this.watched) {
      if (!alive(pid)) {
        this.watched.delete(pid);
        this.fail(new Error(`${name} (pid ${pid}) exited in the middle of the run`));
      }
    }
  }

  /**
   * `promise`, a call to a driver, unless a process dies first, or it gets
   * no answer within `limit` ms: a driver call has a limit of its own, below
   * a test's, and says which call it was.
   * @template T
   * @param {Promise<T>} promise
   * @param {string} what
   * @param {number} limit
   * @returns {Promise<T>}
   */
  guard(promise, what = 'a call to the driver', limit = kCallMilliseconds) {
    // A driver that fails as its browser dies says so in its own words (a
    // target closed, a crash, a lost connection, puppeteer's "detached
    // Frame"), and may say it before the process has quite exited: the
    // death, once it is seen, is the reason given.
    const explained = promise.catch(async (/** @type {unknown} */ error) => {
      const deathLike = /closed|crash|disconnect|detached/i.test(String(error));
      for (let waited = 0; ; waited += 50) {
        this.look();
        if (this.failure !== null || !deathLike || waited >= 2000) break;
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      throw this.failure ?? error;
    });
    /** @type {ReturnType<typeof setTimeout> | undefined} */
    let timer;
    /** @type {Promise<never>} */
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new NoAnswer(`${what} got no answer within ${limit} ms`)), limit);
    });
    return Promise.race([explained, this.died, late]).finally(() => clearTimeout(timer));
  }

  /** The harness ends the processes now: their exits are no failure. */
  end() {
    this.ending = true;
    clearInterval(this.timer);
  }
}
