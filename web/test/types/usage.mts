// Compiled by types.test.mjs against the package's declarations, as an ES module.
import vrax, { VraxError, Session, unpack, listDisk, type DiskEntry, type Problem } from 'vrax';

export async function use(bytes: Uint8Array): Promise<string[]> {
    const { image, problems, damaged, header, tracks } = await unpack(bytes, { password: 'secret', recover: true });
    const texts: string[] = problems.map((p: Problem) => p.text);
    const entries: DiskEntry[] = (await listDisk(image)).entries;
    const sizes: (number | null)[] = entries.map((e) => e.size);
    const session = new Session();
    const info = await session.info(bytes);
    await session.close();
    const text: Uint8Array | null = await vrax.fileid(bytes);
    const found = await vrax.findKey(bytes);
    if (found.certain) await unpack(bytes, { key: found.key });
    try {
        await vrax.test(bytes);
    } catch (e) {
        if (e instanceof VraxError) texts.push(`${e.code} ${e.name}`);
    }
    return [...texts, String(damaged.length + tracks.length + sizes.length + info.tracks.length), String(header?.disk_type),
        String(text?.length), vrax.printed(new Uint8Array(1)).toString(), String(vrax.RECOVERED)];
}
