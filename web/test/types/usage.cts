// Compiled by types.test.mjs against the package's declarations, as CommonJS.
import vrax = require('vrax');

export async function use(bytes: Uint8Array): Promise<number> {
    const { image } = await vrax.unpack(bytes);
    const file: Uint8Array = await vrax.extractFile(image, 'README');
    const version: string = await vrax.default.version();
    return file.length + version.length;
}
