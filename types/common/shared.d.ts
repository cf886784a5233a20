// What both of the page's threads have beyond the language, for the modules
// of web/common/: a page's window and a worker's scope each declare these,
// so web/common/ is checked against them alone, and a use of anything else
// of either thread fails there.

declare namespace WebAssembly {
  interface Module {}
  interface ModuleImportDescriptor {
    kind: 'function' | 'global' | 'memory' | 'table';
    module: string;
    name: string;
  }
  interface ModuleExportDescriptor {
    kind: 'function' | 'global' | 'memory' | 'table';
    name: string;
  }
  var Module: {
    prototype: Module;
    imports(module: Module): ModuleImportDescriptor[];
    exports(module: Module): ModuleExportDescriptor[];
  };
  type ImportValue = Function | object | number;
  type Imports = Record<string, Record<string, ImportValue>>;
  interface Memory {
    readonly buffer: ArrayBuffer;
  }
  var Memory: {
    prototype: Memory;
    new (descriptor: { initial: number; maximum?: number }): Memory;
  };
  type ExportValue = Function | Memory | object;
  type Exports = Record<string, ExportValue>;
  interface Instance {
    readonly exports: Exports;
  }
}

/** Bytes of a file, the saved output's form. */
interface Blob {
  readonly size: number;
}

/** What a message can move instead of copying, of what the page's threads
 * hand each other. */
type Transferable = ArrayBuffer;

/** An address, parsed against a base, with its query. */
interface URLSearchParams {
  get(name: string): string | null;
  set(name: string, value: string): void;
}
interface URL {
  readonly href: string;
  readonly searchParams: URLSearchParams;
}
declare var URL: {
  prototype: URL;
  new (url: string | URL, base?: string | URL): URL;
};
