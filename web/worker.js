// A Worker's side of the page: one run of the core at a time, called as the
// command line calls it, over the user's file (read a slice at a time through
// WORKERFS, never whole) and files in memory, which go back to the page.
// It runs after the module's own source, which defines bgm_extract_module.
'use strict';

let core = null;
let mounted = null;
let lines = [];

async function the_core() {
    if (core === null)
        core = await bgm_extract_module({
            print: (line) => lines.push(line),
            printErr: (line) => lines.push(line),
        });
    return core;
}

// The file at /data/NAME, once for each file the page hands over.
function mount(module, file) {
    if (mounted === file)
        return;
    if (mounted === null)
        module.FS.mkdir('/data');
    else
        module.FS.unmount('/data');
    module.FS.mount(module.WORKERFS, {files: [file]}, '/data');
    mounted = file;
}

// {id, file, args, writes}: the arguments as on the command line; where the
// run writes, the data file and a folder of its own are added.
onmessage = async (event) => {
    const {id, file, args, writes} = event.data;
    const module = await the_core();
    lines = [];
    const folder = '/out' + id;
    const given = [...args];
    if (writes) {
        mount(module, file);
        module.FS.mkdir(folder);
        // From the file's own folder, so that the core's lines name it as
        // the user knows it.
        module.FS.chdir('/data');
        given.unshift('--data=' + file.name, '--output-dir=' + folder);
    }
    let status = 1;
    try {
        status = module.callMain(given);
    } catch (thrown) {
        lines.push('The page could not run: ' + thrown);
    }
    const files = [];
    if (writes) {
        for (const name of module.FS.readdir(folder)) {
            if (name === '.' || name === '..')
                continue;
            const path = folder + '/' + name;
            files.push({name, bytes: module.FS.readFile(path)});
            module.FS.unlink(path);
        }
        module.FS.rmdir(folder);
    }
    postMessage({id, status, lines, files}, files.map((each) => each.bytes.buffer));
};
