// Validates binary glTF files with the Khronos glTF validator: prints each file's messages
// and exits 1 when any file has an error or a warning (infos and hints are printed only).
// Usage: node validate.mjs FILE...
import { readFile } from 'node:fs/promises';
import validator from 'gltf-validator';

let bad = false;
for (const name of process.argv.slice(2)) {
  const report = await validator.validateBytes(new Uint8Array(await readFile(name)), {
    maxIssues: 0,
  });
  const { numErrors, numWarnings, numInfos, numHints, messages } = report.issues;
  console.log(`${name}: ${numErrors} errors, ${numWarnings} warnings, ${numInfos} infos, ` +
              `${numHints} hints`);
  for (const m of messages.slice(0, 20)) {
    console.log(`  ${m.severity} ${m.code} ${m.pointer ?? ''}: ${m.message}`);
  }
  if (numErrors > 0 || numWarnings > 0) bad = true;
}
process.exit(bad ? 1 : 0);
