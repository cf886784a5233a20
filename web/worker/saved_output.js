// What the console has written on its standard output, kept for the page's
// save button: exactly what `belvrand > file` would hold, up to a limit.

/** The output kept: 64 MiB. */
export const kSavedBytes = 64 * 1024 * 1024;
/** The bytes leave the heap in blobs of this size, which the browser keeps
 * elsewhere. */
const kPartBytes = 1024 * 1024;

export class SavedOutput {
  /** Keeps the first `limit` bytes written, in blobs of `partBytes`. */
  constructor(limit = kSavedBytes, partBytes = kPartBytes) {
    this.limit = limit;
    this.partBytes = partBytes;
    /** @type {Blob[]} */
    this.parts = [];
    /** @type {Uint8Array[]} the bytes since the last blob */
    this.chunks = [];
    this.chunkBytes = 0;
    /** How many bytes are kept. */
    this.size = 0;
    /** Whether more was written than is kept. */
    this.cut = false;
  }

  /** Keeps `bytes`, or what of them fits. Returns true when some of them
   * are the first bytes not kept: the output is then cut. */
  add(/** @type {Uint8Array} */ bytes) {
    if (this.cut) return false;
    const room = this.limit - this.size;
    if (bytes.length > room) {
      bytes = bytes.subarray(0, room);
      this.cut = true;
    }
    this.chunks.push(bytes);
    this.chunkBytes += bytes.length;
    this.size += bytes.length;
    if (this.chunkBytes >= this.partBytes || this.cut) this.seal();
    return this.cut;
  }

  seal() {
    if (this.chunks.length === 0) return;
    this.parts.push(new Blob(/** @type {BlobPart[]} */ (this.chunks)));
    this.chunks = [];
    this.chunkBytes = 0;
  }

  /** Everything kept, as one Blob. */
  blob() {
    this.seal();
    return new Blob(this.parts, { type: 'application/octet-stream' });
  }
}
