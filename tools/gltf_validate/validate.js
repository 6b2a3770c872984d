// Runs the glTF validator over every .glb the package generator wrote (the paths listed in the package's
// generated_files.txt). Prints one line per file with problems and a summary; exits 1 on any error.
'use strict';
const fs = require('fs');
const path = require('path');

function loadValidator() {
    try {
        return require('gltf-validator');
    } catch (e) {
        console.error('gltf_validate: gltf-validator fehlt — scripts/setup ausführen (npm ci in tools/gltf_validate)');
        process.exit(1);
    }
}

async function main() {
    const packageDir = process.argv[2];
    if (!packageDir) {
        console.error('gltf_validate: Aufruf: node validate.js <Paketordner>');
        process.exit(2);
    }
    const listPath = path.join(packageDir, 'generated_files.txt');
    if (!fs.existsSync(listPath)) {
        console.error(`gltf_validate: ${listPath} fehlt`);
        process.exit(1);
    }
    const files = fs.readFileSync(listPath, 'utf8').split('\n').filter((p) => p.endsWith('.glb'));
    if (files.length === 0) {
        console.error(`gltf_validate: ${listPath} nennt kein Modell`);
        process.exit(1);
    }
    const validator = loadValidator();
    let errors = 0;
    let warnings = 0;
    for (const rel of files) {
        const bytes = new Uint8Array(fs.readFileSync(path.join(packageDir, rel)));
        const report = await validator.validateBytes(bytes, { uri: rel, maxIssues: 50 });
        const issues = report.issues;
        errors += issues.numErrors;
        warnings += issues.numWarnings;
        if (issues.numErrors > 0) {
            for (const m of issues.messages.filter((x) => x.severity === 0)) {
                console.error(`gltf_validate: ${rel}: ${m.code} ${m.pointer || ''} ${m.message}`);
            }
        }
    }
    console.log(`gltf_validate: ${files.length} Modelle, ${errors} Fehler, ${warnings} Warnungen`);
    process.exit(errors > 0 ? 1 : 0);
}

main().catch((e) => {
    console.error(`gltf_validate: ${e}`);
    process.exit(1);
});
