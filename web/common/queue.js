// A first-in first-out queue whose every step takes the same time however
// long it is. Array.prototype.shift() does not: in Chromium, once an array
// holds some tens of thousands of elements, each shift() moves all the
// others, and a paste of 150,000 lines took 34 times as long as one of
// 20,000. The queue reads its array from a head that moves, lets go of each
// item as it is taken (an item may hold megabytes of output), and cuts the
// array down once what it has read is half of it.

/** @template T */
export class Queue {
  constructor() {
    /** @type {(T | undefined)[]} from `head` on; before it, taken */
    this.items = [];
    this.head = 0;
  }

  /** How many items wait. */
  get length() {
    return this.items.length - this.head;
  }

  push(/** @type {T} */ item) {
    this.items.push(item);
  }

  /** The oldest item, left in the queue, or undefined when none waits. */
  peek() {
    return this.head < this.items.length ? this.items[this.head] : undefined;
  }

  /** Takes the oldest item, or undefined when none waits. */
  shift() {
    if (this.head === this.items.length) return undefined;
    const item = this.items[this.head];
    this.items[this.head] = undefined;
    this.head += 1;
    if (this.head === this.items.length) {
      this.items = [];
      this.head = 0;
    } else if (this.head > 1024 && this.head * 2 > this.items.length) {
      this.items = this.items.slice(this.head);
      this.head = 0;
    }
    return item;
  }

  /** The items waiting, the oldest first. */
  values() {
    return /** @type {T[]} */ (this.items.slice(this.head));
  }

  clear() {
    this.items = [];
    this.head = 0;
  }
}
