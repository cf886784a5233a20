// The console's rules as the page has them: the built rules.wasm, which
// BELVRAND_RULES names. ctest sets it; by hand,
//   BELVRAND_RULES=<build>/rules.wasm node --test tests/web/modules/
import { readFileSync } from 'node:fs';

import { loadRules } from '../../../web/page/rules.js';

const file = process.env.BELVRAND_RULES;
if (!file) throw new Error('BELVRAND_RULES names no rules.wasm: build it, then BELVRAND_RULES=<build>/rules.wasm');

/** What loadRules gives for the built module. */
export const rules = await loadRules(readFileSync(file));
