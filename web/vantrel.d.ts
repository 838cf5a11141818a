// Types of vantrel.js, the JavaScript client of the ZEKT Multi-function Service
// (ws://127.0.0.1:12001). The protocol underneath is described in docs/protocol.md.

/** The default address of the service. */
export const DEFAULT_URL: 'ws://127.0.0.1:12001';

/** The error texts the service sends (as "Error" messages). */
export const ServiceErrors: Readonly<{
  extendedMode: 'Please confirm extended mode is set or not';
  deviceConnection: 'Device connection failed';
  openCamera: 'Failed to open the camera';
  setResolution: 'Failed to set the camera resolution';
  readCard: 'Failed to read the card';
}>;

/** 'pc': the controlling page, which hears every answer; 'sign': the page on the pad's screen. */
export type Role = 'pc' | 'sign';
export type ConnectionState = 'connecting' | 'open' | 'reconnecting' | 'closed';
/** How images come out: a data: URL, a Blob, or the (padded) Base64 text. */
export type ImageKind = 'dataUrl' | 'blob' | 'base64';
export type ImageOf<K extends ImageKind> = K extends 'blob' ? Blob : string;

export type VantrelErrorName =
  /** A request got no answer in time. */
  | 'TimeoutError'
  /** The service reported a device failure; `message` is its text (see ServiceErrors). */
  | 'DeviceError'
  /** The connection ended while the request waited. */
  | 'ConnectionClosed'
  /** A request was made while the connection was not open. */
  | 'NotConnected'
  /** connect() could not open a connection in time. */
  | 'ConnectionError'
  /** The caller's AbortSignal ended the request. */
  | 'AbortError'
  /** The signer cancelled on the pad. */
  | 'Cancelled'
  /** A card was read but no record could be made of it (its photo was missing). */
  | 'NoRecord'
  /** The photo came empty: the camera is not open. */
  | 'NoPhoto';

export class VantrelError extends Error {
  name: VantrelErrorName;
  detail?: unknown;
}

export interface ConnectOptions {
  /** Default 'pc'. */
  role?: Role;
  /** Default DEFAULT_URL; the role's path ("/pc" or "/sign") is added when the URL has none. */
  url?: string;
  /** Open a lost connection again, with growing pauses. Default true. */
  reconnect?: boolean;
  /** Pauses between attempts: initialMs (500), growing by factor (2) up to maxMs (10000), ±20%. */
  backoff?: { initialMs?: number; maxMs?: number; factor?: number };
  /** How long a request waits for its answer, in ms. Default 10000. */
  timeoutMs?: number;
  /** How long connect() waits for the first connection. Default timeoutMs. */
  connectTimeoutMs?: number;
  /** How images come out unless a call says otherwise. Default 'dataUrl'. */
  images?: ImageKind;
  /** A WebSocket class, for programs without a global one (Node: the 'ws' package). */
  WebSocket?: typeof WebSocket;
}

/** A message of the service, {"typeName": ..., "message": ...}. */
export interface ServiceMessage {
  typeName: string;
  message?: unknown;
}

export interface ClientEvents {
  state: { state: ConnectionState };
  /** Every message of the service, fence answers aside; `raw` for a text that is not JSON. */
  message: ServiceMessage | { raw: string };
  /** An "Error" message; `owned` when a waiting request took it as its own failure. */
  error: { message: string; owned: boolean };
  /** A camera frame (empty frames are not reported). */
  frame: { base64: string };
  signature: { base64: string };
  fingerprint: { base64: string };
  signatureWithFingerprint: { base64: string };
  /** A registered button of the pad was pressed. */
  button: { code: number };
  /** The signer cancelled on the pad. */
  cancel: {};
  /** The signer confirmed with nothing signed; signing goes on. */
  unsigned: { message: string };
}

export interface WaitOptions {
  timeoutMs?: number;
  signal?: AbortSignal;
}
export interface ImageOptions<K extends ImageKind = ImageKind> extends WaitOptions {
  as?: K;
}

export interface CardRecord<P = string | Blob> {
  name: string;
  sex: string;
  birthdate: string;
  address: string;
  idnum: string;
  issue: string;
  /** Start of validity. */
  effecte: string;
  /** End of validity. */
  expired: string;
  nation: string;
  /** The holder's photo (JPEG), or null when the reader gave an empty one. */
  photo: P | null;
}

export interface Resolution {
  width: number;
  height: number;
  /** As the service writes it: "1280*720". */
  text: string;
}

export interface Button {
  left?: number;
  top?: number;
  right?: number;
  bottom?: number;
  /** The event code the pad reports; 1 to 6 are the pad's own and may not be used. */
  code: number;
}

export interface StartOptions<K extends ImageKind = ImageKind> extends ImageOptions<K> {
  /** The five start numbers handed to the pad library (their meaning is the pad maker's). */
  numbers?: [number, number, number, number, number];
  /** Whether the pad asks the signer to confirm the fingerprint. */
  fingerConfirm?: boolean;
}

export class Camera {
  /** Opens the camera; frames then flow. Rejects with DeviceError (the stream is stopped again). */
  open(options?: WaitOptions): Promise<void>;
  /** Calls the listener with each frame; returns a function that stops it. */
  onFrame<K extends ImageKind = 'dataUrl'>(listener: (image: ImageOf<K>) => void, options?: { as?: K }): () => void;
  /** The sizes offered; [] without a supported camera. */
  resolutions(options?: WaitOptions): Promise<Resolution[]>;
  setResolution(width: number, height: number, options?: WaitOptions): Promise<void>;
  setResolution(size: string | { width: number; height: number }): Promise<void>;
  /** Swaps left and right of later frames and photos (again: back). */
  mirror(options?: WaitOptions): Promise<void>;
  takePhoto<K extends ImageKind = 'dataUrl'>(options?: ImageOptions<K>): Promise<ImageOf<K>>;
  close(options?: WaitOptions): Promise<void>;
}

export class Pad {
  /** Opens a page on the pad's screen; DeviceError when no second monitor is known. */
  showPage(url: string, options?: WaitOptions): Promise<void>;
  closePage(options?: WaitOptions): Promise<void>;
  registerButtons(buttons: Button[], options?: WaitOptions): Promise<void>;
  onButton(listener: (code: number) => void): () => void;
  /** Resolves with the signature once the signer confirms; Cancelled when the signer cancels. Default timeout 120 s. */
  startSign<K extends ImageKind = 'dataUrl'>(options?: StartOptions<K>): Promise<ImageOf<K>>;
  startFingerprint<K extends ImageKind = 'dataUrl'>(
    options?: StartOptions<K>,
  ): Promise<{ fingerprint: ImageOf<K>; signatureWithFingerprint: ImageOf<K> | null }>;
  /** Fingerprint capture during signing; the images come as events. */
  startFinger(number?: number, options?: WaitOptions): Promise<void>;
  setTitle(title: string, numbers?: [number, number, number, number], flag?: boolean, options?: WaitOptions): Promise<void>;
  mouseEnable(number: number, options?: WaitOptions): Promise<void>;
  closeSign(options?: WaitOptions): Promise<void>;
  /** closeSign() and closePage(). */
  close(options?: WaitOptions): Promise<void>;
}

export class Card {
  /**
   * Waits for a card and resolves with its record. Default timeout 60 s; a timeout or an abort
   * reconnects (the service stops waiting only when the page leaves, which also ends the pad's
   * session). Controlling page only.
   */
  read<K extends ImageKind = 'dataUrl'>(options?: ImageOptions<K>): Promise<CardRecord<ImageOf<K>>>;
}

export class VantrelClient extends EventTarget {
  constructor(options?: ConnectOptions);
  readonly role: Role;
  readonly state: ConnectionState;
  /** The WebSocket address, with the role's path. */
  readonly endpoint: string;
  timeoutMs: number;
  images: ImageKind;
  readonly camera: Camera;
  readonly pad: Pad;
  readonly card: Card;

  /** Listens to an event with its detail; returns a function that stops listening. */
  on<T extends keyof ClientEvents>(type: T, listener: (detail: ClientEvents[T]) => void): () => void;
  /** Starts connecting (connect() does this). */
  start(): this;
  opened(timeoutMs?: number): Promise<this>;
  /** Ends the connection for good; the service then ends the session (pad page, pad, other page). */
  close(): void;
  /** Sends one command; throws NotConnected when not open, TypeError for an argument the service cannot take. */
  send(command: string, argument?: string): void;
  /** Sends a command and resolves once the service has finished it; DeviceError on one of `errors`. */
  request(command: string, argument?: string, options?: { errors?: string[]; timeoutMs?: number }): Promise<void>;
  /** Resolves once the service has finished every command sent before (controlling page only). */
  fence(options?: { timeoutMs?: number }): Promise<void>;
  /** The next message of one of the types. */
  waitFor(
    types: string[],
    options?: WaitOptions & { errors?: string[]; cancels?: string[]; onGiveUp?: (error: VantrelError) => void; what?: string },
  ): Promise<ServiceMessage>;
  /** Closes the connection and opens a new one (the way to stop a waiting card read). */
  restart(): void;
}

/** Connects in a role and resolves once open; rejects with ConnectionError. */
export function connect(options?: ConnectOptions): Promise<VantrelClient>;

/** A command text as the service reads it. */
export function buildCommand(name: string, argument?: string): string;
/** An "@" list: each field followed by "@". */
export function buildList(fields: Array<string | number | boolean>): string;
export function parseResolutions(text: string): Resolution[];
export function padBase64(base64: string): string;
export function toImage<K extends ImageKind>(base64: string, as?: K): ImageOf<K>;
