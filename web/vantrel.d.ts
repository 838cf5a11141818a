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
/** 'waiting-permission': the browser asks its user whether this page may reach apps on this device. */
export type ConnectionState = 'connecting' | 'open' | 'reconnecting' | 'waiting-permission' | 'closed';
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
  /** connect() could not open a connection in time (no other cause was seen). */
  | 'ConnectionError'
  /** No service answers at the address: it is not running or not installed. */
  | 'NotRunning'
  /** The browser keeps this page from reaching this computer; `reason` says why (BlockReasons). */
  | 'BlockedByBrowser'
  /** The service answered, but its page rules (Vantrel.ini, the user's answer) refused this page. */
  | 'RefusedByService'
  /** version(): the service shows its version only to pages its rules let in. */
  | 'NotAllowed'
  /** version(): the service answered with an error status. */
  | 'ServiceError'
  /** The caller's AbortSignal ended the request. */
  | 'AbortError'
  /** The signer cancelled on the pad. */
  | 'Cancelled'
  /** A card was read but no record could be made of it (its photo was missing). */
  | 'NoRecord'
  /** The photo came empty: the camera is not open. */
  | 'NoPhoto';

export type BlockReason = 'insecure-page' | 'frame-not-allowed' | 'permission-denied' | 'permission-dismissed';

/** Why the browser blocks the page (Local Network Access), as `reason` of a 'BlockedByBrowser' error. */
export const BlockReasons: Readonly<{
  /** A page of a public site over http (on an intranet page: the service is not running). */
  insecurePage: 'insecure-page';
  /** A frame whose <iframe> lacks allow="local-network-access" (or "loopback-network"). */
  frameNotAllowed: 'frame-not-allowed';
  /** The user chose Block, or the browser's policy blocks the page. */
  permissionDenied: 'permission-denied';
  /** The browser's question was closed without Allow. */
  permissionDismissed: 'permission-dismissed';
}>;

export class VantrelError extends Error {
  name: VantrelErrorName;
  detail?: unknown;
  /** For 'BlockedByBrowser'. */
  reason?: BlockReason;
  /** Whether `error` (of a catch clause, whose type is unknown) is one of the client's errors. */
  static is(error: unknown): error is VantrelError;
}

/** Whether `error` (of a catch clause, whose type is unknown) is one of the client's errors. */
export function isVantrelError(error: unknown): error is VantrelError;

/** What the service tells of itself at /version.json. */
export interface VersionDocument {
  name: 'Vantrel';
  /** The service's version, such as "1.0.0". */
  version: string;
  /** The build: "windows x86", "windows x64", "linux x86_64". */
  platform: string;
  /** The protocol's version (docs/protocol.md). */
  protocol: number;
}

/** What a browser shows the client of the page (default: globalThis); for tests and workers. */
export interface BrowserEnvironment {
  fetch?: typeof fetch;
  isSecureContext?: boolean;
  location?: { hostname: string };
  localStorage?: { getItem(key: string): string | null; setItem(key: string, value: string): void };
  createImageBitmap?: (image: Blob) => Promise<ImageBitmap>;
  navigator?: { permissions?: { query(descriptor: { name: string }): Promise<{ state: string }> } };
  document?: unknown;
  self?: unknown;
  top?: unknown;
}

export interface ConnectOptions<D extends ImageKind = ImageKind> {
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
  images?: D;
  /** A WebSocket class, for programs without a global one (Node: the 'ws' package). */
  WebSocket?: typeof WebSocket;
  /** Where the client looks at the browser (permissions, secure context, frame policy, fetch). */
  environment?: BrowserEnvironment;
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
  /** The browser's Local Network Access permission: 'prompt' while its question is open, then its answer. */
  permission: { state: 'prompt' | 'granted' | 'denied' };
  /** An attempt failed, with its named cause (NotRunning, BlockedByBrowser, RefusedByService). */
  unreachable: { error: VantrelError };
  /** A frame asked for as 'bitmap' could not be decoded. */
  frameerror: { error: unknown };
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

export class Camera<D extends ImageKind = 'dataUrl'> {
  /** Opens the camera; frames then flow. Rejects with DeviceError (the stream is stopped again). */
  open(options?: WaitOptions): Promise<void>;
  /** Calls the listener with each frame; returns a function that stops it. */
  onFrame<K extends ImageKind = D>(listener: (image: ImageOf<K>) => void, options?: { as?: K }): () => void;
  /**
   * Each frame as an ImageBitmap, decoded off the main thread (createImageBitmap): the listener's
   * to draw and close(). A frame that arrives while the one before is being decoded waits, and a
   * newer one takes its place. A frame that cannot be decoded is a 'frameerror' event.
   */
  onFrame(listener: (image: ImageBitmap) => void, options: { as: 'bitmap' }): () => void;
  /** The sizes offered; [] without a supported camera. */
  resolutions(options?: WaitOptions): Promise<Resolution[]>;
  setResolution(width: number, height: number, options?: WaitOptions): Promise<void>;
  setResolution(size: string | { width: number; height: number }, options?: WaitOptions): Promise<void>;
  /** Swaps left and right of later frames and photos (again: back). */
  mirror(options?: WaitOptions): Promise<void>;
  takePhoto<K extends ImageKind = D>(options?: ImageOptions<K>): Promise<ImageOf<K>>;
  close(options?: WaitOptions): Promise<void>;
}

export class Pad<D extends ImageKind = 'dataUrl'> {
  /** Opens a page on the pad's screen; DeviceError when no second monitor is known. */
  showPage(url: string, options?: WaitOptions): Promise<void>;
  closePage(options?: WaitOptions): Promise<void>;
  registerButtons(buttons: Button[], options?: WaitOptions): Promise<void>;
  onButton(listener: (code: number) => void): () => void;
  /** Resolves with the signature once the signer confirms; Cancelled when the signer cancels. Default timeout 120 s. */
  startSign<K extends ImageKind = D>(options?: StartOptions<K>): Promise<ImageOf<K>>;
  startFingerprint<K extends ImageKind = D>(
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

export class Card<D extends ImageKind = 'dataUrl'> {
  /**
   * Waits for a card and resolves with its record. Default timeout 60 s; a timeout or an abort
   * reconnects (the service stops waiting only when the page leaves, which also ends the pad's
   * session). Controlling page only.
   */
  read<K extends ImageKind = D>(options?: ImageOptions<K>): Promise<CardRecord<ImageOf<K>>>;
}

/** D: how images come out by default (the `images` option). */
export class VantrelClient<D extends ImageKind = 'dataUrl'> extends EventTarget {
  constructor(options?: ConnectOptions<D>);
  readonly role: Role;
  readonly state: ConnectionState;
  /** The WebSocket address, with the role's path. */
  readonly endpoint: string;
  timeoutMs: number;
  images: D;
  readonly camera: Camera<D>;
  readonly pad: Pad<D>;
  readonly card: Card<D>;

  /** Listens to an event with its detail; returns a function that stops listening. */
  on<T extends keyof ClientEvents>(type: T, listener: (detail: ClientEvents[T]) => void): () => void;
  /** Starts connecting (connect() does this). */
  start(): this;
  /**
   * Resolves once open; rejects at once with the named cause of a failed attempt (NotRunning,
   * BlockedByBrowser, RefusedByService), or ConnectionError after timeoutMs (not counted while
   * the browser's question is open).
   */
  opened(timeoutMs?: number): Promise<this>;
  /**
   * The service's version document. Connected as the controlling page, asked over the connection
   * (the browser never asks its user about that); otherwise as version().
   */
  version(options?: { timeoutMs?: number }): Promise<VersionDocument>;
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

/** Connects in a role and resolves once open; rejects with the named cause (see opened()). */
export function connect<D extends ImageKind = 'dataUrl'>(options?: ConnectOptions<D>): Promise<VantrelClient<D>>;

/**
 * The service's version document over HTTP, read only where that brings up no question of the
 * browser (a page of this computer, a browser without Local Network Access, a page already
 * allowed); elsewhere rejects with NotAllowed: connect() first and use the client's version(). The
 * service shows it only to pages its rules let in without asking (NotAllowed for others), and
 * rejects with NotRunning or BlockedByBrowser as connect().
 */
export function version(options?: { url?: string; timeoutMs?: number; environment?: BrowserEnvironment }): Promise<VersionDocument>;
/** Whether a version ("1.2.0") is at least `minimum` ("1.1"), part by part. */
export function versionAtLeast(actual: string, minimum: string): boolean;
/** The service's web address for its WebSocket address: "http://127.0.0.1:12001". */
export function serviceOrigin(url?: string): string;
/** Names why a page could not reach the service (what connect() rejects with). */
export function diagnose(options?: {
  url?: string;
  environment?: BrowserEnvironment;
  asked?: boolean;
  whenRunning?: () => VantrelError;
}): Promise<VantrelError>;

/** A command text as the service reads it. */
export function buildCommand(name: string, argument?: string): string;
/** An "@" list: each field followed by "@". */
export function buildList(fields: Array<string | number | boolean>): string;
export function parseResolutions(text: string): Resolution[];
export function padBase64(base64: string): string;
export function toImage<K extends ImageKind>(base64: string, as?: K): ImageOf<K>;
/** The bytes of a padded Base64 text (natively decoded where the browser can). */
export function base64ToBytes(padded: string): Uint8Array;
/** An image the service sent, as an ImageBitmap decoded off the main thread. */
export function toImageBitmap(base64: string, environment?: BrowserEnvironment): Promise<ImageBitmap>;
/** How long an unanswered connection must be held before the client takes it for the browser's question. */
export const QUESTION_SHOWN_AFTER_MS: number;
