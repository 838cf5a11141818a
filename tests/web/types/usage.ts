// How pages use the client's types; `node --test` checks this file with tsc (types.test.mjs).
import { connect, isVantrelError, version, versionAtLeast, BlockReasons, VantrelError } from '../../../web/vantrel.js';

async function counter(): Promise<void> {
  const blobs = await connect({ images: 'blob' });
  const card = await blobs.card.read();
  const photo: Blob | null = card.photo; // a Blob, as the client was told
  const frameAsText = blobs.camera.onFrame((image: Blob) => void image);
  const asked: string = await blobs.camera.takePhoto({ as: 'dataUrl' });
  await blobs.camera.setResolution('1280*720', { timeoutMs: 3000 });
  await blobs.camera.setResolution({ width: 640, height: 480 }, { timeoutMs: 3000 });
  await blobs.camera.setResolution(800, 600, { timeoutMs: 3000 });

  const urls = await connect();
  const signature: string = await urls.pad.startSign();
  const found = await version();
  if (!versionAtLeast(found.version, '1.0')) throw new Error(`${found.platform} ${found.protocol}`);
  urls.on('permission', ({ state }) => void state);
  urls.on('unreachable', ({ error }: { error: VantrelError }) => {
    if (error.name === 'BlockedByBrowser' && error.reason === BlockReasons.frameNotAllowed) return;
  });
  const bitmaps = urls.camera.onFrame((bitmap: ImageBitmap) => bitmap.close(), { as: 'bitmap' });
  void [photo, frameAsText, asked, signature, bitmaps];
}
void counter;

// A catch clause's error is unknown until a guard names it.
async function guarded(): Promise<string> {
  try {
    await connect();
    return 'open';
  } catch (error) {
    if (isVantrelError(error)) return `${error.name} ${error.reason ?? ''}`;
    if (VantrelError.is(error)) return error.name;
    // @ts-expect-error unknown without a guard
    return error.name;
  }
}
void guarded;

// @ts-expect-error a Blob client's photo is no string
const wrong: Promise<string | null> = connect({ images: 'blob' }).then((c) => c.card.read()).then((card) => card.photo);
void wrong;
