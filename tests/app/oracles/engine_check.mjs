// Reads a sheet's map with the engines' own parsers and checks every frame against
// its input, pixel by pixel, as the engine would draw it:
//   libgdx: the Spine runtime's TextureAtlas and RegionAttachment (their corner UVs);
//   hash, array, textures, pixi: PixiJS 7's Spritesheet (frame, trim, rotate, UVs),
//     following meta.related_multi_packs and every textures entry;
//   starling: an XML DOM, read as Phaser's atlasXML reads SubTextures;
//   css: css-tree parses the rules, jsdom's selector engine matches each frame's
//     class, and the element is painted as CSS paints a background.
// Usage: node engine_check.mjs ORACLES FORMAT MAP INPUTS. Prints "ok", the faults,
// or "skip: why" when a package is missing.
import { createRequire } from 'node:module';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [oracles, format, mapFile, inputs] = process.argv.slice(2);
const require = createRequire(path.join(oracles, 'package.json'));
let PNG, JSDOM;
try {
    PNG = require('pngjs').PNG;
    JSDOM = require('jsdom').JSDOM;
} catch (error) {
    console.log('skip: ' + error.message.split('\n')[0]);
    process.exit(0);
}
const faults = [];
const dom = new JSDOM('<!DOCTYPE html><html><body></body></html>');

function readPng(file) {
    const png = PNG.sync.read(fs.readFileSync(file));
    return { w: png.width, h: png.height, at: (x, y) => Array.from(png.data.subarray((y * png.width + x) * 4, (y * png.width + x) * 4 + 4)) };
}
const same = (a, b) => a.length === b.length && a.every((v, k) => v === b[k]);
const seen = new Set();

// Checks a frame drawn through corner UVs (top left, top right, bottom left of the
// drawn quad, as fractions of the page) over the rectangle (qx, qy, qw, qh) of its
// source: every source pixel inside comes from the page where the UVs say, every one
// outside is clear.
function checkQuad(name, page, uv, quad) {
    seen.add(name);
    const file = path.join(inputs, name.endsWith('.png') ? name : name + '.png');
    if (!fs.existsSync(file)) { faults.push(name + ': no such input'); return; }
    const source = readPng(file);
    if (source.w !== quad.sourceW || source.h !== quad.sourceH) { faults.push(`${name}: source size ${quad.sourceW}x${quad.sourceH}`); return; }
    for (let y = 0; y < source.h; ++y) {
        for (let x = 0; x < source.w; ++x) {
            const inside = x >= quad.x && x < quad.x + quad.w && y >= quad.y && y < quad.y + quad.h;
            if (!inside) {
                if (source.at(x, y)[3] !== 0) { faults.push(`${name}: visible pixel ${x},${y} outside the frame`); return; }
                continue;
            }
            const fx = (x - quad.x + 0.5) / quad.w, fy = (y - quad.y + 0.5) / quad.h;
            const u = uv.tl[0] + fx * (uv.tr[0] - uv.tl[0]) + fy * (uv.bl[0] - uv.tl[0]);
            const v = uv.tl[1] + fx * (uv.tr[1] - uv.tl[1]) + fy * (uv.bl[1] - uv.tl[1]);
            const px = Math.floor(u * page.w), py = Math.floor(v * page.h);
            if (px < 0 || py < 0 || px >= page.w || py >= page.h || !same(page.at(px, py), source.at(x, y))) {
                faults.push(`${name}: pixel ${x},${y} drawn from ${px},${py}`);
                return;
            }
        }
    }
}

function inputNames() {
    const names = [];
    const walk = (folder, prefix) => {
        for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
            if (entry.isDirectory()) walk(path.join(folder, entry.name), prefix + entry.name + '/');
            else if (entry.name.endsWith('.png')) names.push(prefix + entry.name);
        }
    };
    walk(inputs, '');
    return names.sort();
}

async function checkLibgdx() {
    const spine = await import(pathToFileURL(path.join(oracles, 'node_modules/@esotericsoftware/spine-core/dist/index.js')));
    const atlas = new spine.TextureAtlas(fs.readFileSync(mapFile, 'utf8'));
    const pages = new Map();
    for (const region of atlas.regions) {
        if (!pages.has(region.page)) pages.set(region.page, readPng(path.join(path.dirname(mapFile), region.page.name)));
        const attachment = new spine.RegionAttachment(region.name, region.name);
        attachment.region = region;
        attachment.width = region.originalWidth;
        attachment.height = region.originalHeight;
        attachment.updateRegion();
        // offset: the quad's corners in y-up units around the centre (bottom left, top
        // left, top right, bottom right); uvs: their places on the page.
        const o = attachment.offset, t = attachment.uvs;
        const quad = { x: o[2] + region.originalWidth / 2, y: region.originalHeight / 2 - o[3], w: o[4] - o[2], h: o[3] - o[1],
                       sourceW: region.originalWidth, sourceH: region.originalHeight };
        // Spine reads a region without an index as index 0: a numbered frame is the one
        // whose NAME_INDEX is an input.
        const numbered = `${region.name}_${region.index}`;
        const name = fs.existsSync(path.join(inputs, numbered + '.png')) ? numbered : region.name;
        checkQuad(name + '.png', pages.get(region.page), { tl: [t[2], t[3]], tr: [t[4], t[5]], bl: [t[0], t[1]] }, quad);
    }
}

async function checkPixi() {
    Object.assign(globalThis, { window: dom.window, document: dom.window.document, navigator: dom.window.navigator });
    const core = require('@pixi/core');
    const { Spritesheet } = require('@pixi/spritesheet');
    const readSheet = async (file, data) => {
        const page = readPng(path.join(path.dirname(file), data.meta.image));
        const sheet = new Spritesheet(new core.BaseTexture(null, { width: page.w, height: page.h }), data);
        await sheet.parse();
        for (const [name, texture] of Object.entries(sheet.textures)) {
            const uvs = texture._uvs;
            // Untrimmed, the frame covers its whole source.
            const trim = texture.trim || { x: 0, y: 0, width: texture.orig.width, height: texture.orig.height };
            checkQuad(name, page, { tl: [uvs.x0, uvs.y0], tr: [uvs.x1, uvs.y1], bl: [uvs.x3, uvs.y3] },
                      { x: trim.x, y: trim.y, w: trim.width, h: trim.height, sourceW: texture.orig.width, sourceH: texture.orig.height });
        }
        for (const [animation, frames] of Object.entries(sheet.animations))
            if (frames.some((t) => !t)) faults.push(`animation ${animation} names a frame not on its sheet`);
        return sheet;
    };
    const data = JSON.parse(fs.readFileSync(mapFile, 'utf8'));
    if (data.textures) {
        // Phaser's texture list: each entry as a sheet of its own.
        for (const texture of data.textures) {
            const frames = {};
            for (const frame of texture.frames) frames[frame.filename] = frame;
            await readSheet(mapFile, { frames, meta: { image: texture.image } });
        }
        return;
    }
    if (Array.isArray(data.frames)) {
        // PixiJS keys array frames by number: named here by their filename.
        const frames = {};
        for (const frame of data.frames) frames[frame.filename] = frame;
        data.frames = frames;
    }
    await readSheet(mapFile, data);
    for (const related of data.meta.related_multi_packs || []) {
        const file = path.join(path.dirname(mapFile), related);
        await readSheet(file, JSON.parse(fs.readFileSync(file, 'utf8')));
    }
}

function checkStarling() {
    const { DOMParser } = require('@xmldom/xmldom');
    const files = mapFile.includes('{n}') ? [] : [mapFile];
    for (let n = 0; mapFile.includes('{n}') && fs.existsSync(mapFile.replaceAll('{n}', n)); ++n) files.push(mapFile.replaceAll('{n}', n));
    for (const file of files) {
        const xml = new DOMParser().parseFromString(fs.readFileSync(file, 'utf8'), 'text/xml');
        const atlas = xml.getElementsByTagName('TextureAtlas')[0];
        const page = readPng(path.join(path.dirname(file), atlas.getAttribute('imagePath')));
        const subs = atlas.getElementsByTagName('SubTexture');
        for (let k = 0; k < subs.length; ++k) {
            const s = subs[k], int = (key) => parseInt(s.getAttribute(key), 10);
            const x = int('x'), y = int('y'), w = int('width'), h = int('height');
            // As Phaser: a frame with frameX is trimmed, its offset the absolute value.
            const trimmed = s.hasAttribute('frameX');
            const quad = { x: trimmed ? Math.abs(int('frameX')) : 0, y: trimmed ? Math.abs(int('frameY')) : 0, w, h,
                           sourceW: trimmed ? int('frameWidth') : w, sourceH: trimmed ? int('frameHeight') : h };
            checkQuad(s.getAttribute('name'), page,
                      { tl: [x / page.w, y / page.h], tr: [(x + w) / page.w, y / page.h], bl: [x / page.w, (y + h) / page.h] }, quad);
        }
    }
}

function checkCss() {
    const csstree = require('css-tree');
    const ast = csstree.parse(fs.readFileSync(mapFile, 'utf8'));
    const rules = [];
    csstree.walk(ast, { visit: 'Rule', enter(rule) {
        const declarations = {};
        rule.block.children.forEach((d) => { declarations[d.property] = d.value; });
        rules.push({ selector: csstree.generate(rule.prelude), declarations });
    } });
    const px = (node) => node.type === 'Dimension' ? Number(node.value) : Number(node.value || 0);
    const document = dom.window.document;
    for (const name of inputNames()) {
        const element = document.createElement('div');
        // The class as a page would write it: the name without extension, a space as _.
        element.className = name.replace(/\.[^./]*$/, '').replace(/\s/g, '_');
        const matching = rules.filter((rule) => element.matches(rule.selector));
        if (matching.length !== 1) { faults.push(`${name}: ${matching.length} rules match class "${element.className}"`); continue; }
        const d = matching[0].declarations;
        const parts = d.background.children.toArray();
        const url = parts.find((p) => p.type === 'Url').value;
        const [bx, by] = parts.filter((p) => p.type === 'Dimension' || p.type === 'Number').map(px);
        const box = parts.some((p) => p.type === 'Identifier' && p.name === 'content-box');
        const pad = d.padding ? d.padding.children.toArray().filter((p) => p.type !== 'WhiteSpace').map(px) : [0];
        const [top, right = top, bottom = top, left = right] = pad;
        const borderBox = d['box-sizing'] && csstree.generate(d['box-sizing']) === 'border-box';
        let w = px(d.width.children.first), h = px(d.height.children.first);
        if (!borderBox) { w += left + right; h += top + bottom; }
        const page = readPng(path.join(path.dirname(mapFile), url));
        // The background starts at the content box (origin) and shows only there (clip)
        // with content-box, else over the whole element.
        const ox = box ? left : 0, oy = box ? top : 0;
        const cw = box ? w - left - right : w, ch = box ? h - top - bottom : h;
        seen.add(name);
        const source = readPng(path.join(inputs, name));
        if (source.w !== w || source.h !== h) { faults.push(`${name}: element ${w}x${h}`); continue; }
        let bad = false;
        for (let y = 0; y < h && !bad; ++y)
            for (let x = 0; x < w && !bad; ++x) {
                const shown = x >= ox && x < ox + cw && y >= oy && y < oy + ch;
                const expected = source.at(x, y);
                if (!shown) { bad = expected[3] !== 0; continue; }
                const sx = x - ox - bx, sy = y - oy - by;
                bad = !same(page.at(sx, sy), expected);
            }
        if (bad) faults.push(`${name}: the element does not show it`);
    }
}

const checks = { libgdx: checkLibgdx, hash: checkPixi, array: checkPixi, textures: checkPixi, pixi: checkPixi, starling: checkStarling, css: checkCss };
try {
    await checks[format]();
} catch (error) {
    if (error.code === 'MODULE_NOT_FOUND' || error.code === 'ERR_MODULE_NOT_FOUND') {
        console.log('skip: ' + error.message.split('\n')[0]);
        process.exit(0);
    }
    throw error;
}
const expected = inputNames();
const missing = expected.filter((n) => !seen.has(n));
if (missing.length) faults.push('not in the map: ' + missing.join(' '));
console.log(faults.length ? faults.join('\n') : 'ok');
