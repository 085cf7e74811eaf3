// The assistant's settings page: the AI source, and the page of the chosen
// source (the wallet, the AI tools on this computer, the Gemini key, the
// studio Mac pairing).
import { useCallback, useEffect, useId, useRef, useState } from 'react';
import { Button, Select, Tooltip } from '../ui/index.js';
import { fillText } from '../i18n/fill.js';
import { detectMachineTools } from '../invoke-core/ai/machine.js';
import { aiBridgePair, aiBridgePairing, aiBridgeStatus, aiBridgeUnpair } from '../invoke-core/ai/bridge-commands.js';
import { GEMINI_KEY, SECRET_BYTE_LIMIT, secureStoreDelete, secureStoreHas, secureStoreSet } from '../invoke-core/secure-store.js';
import { WalletCard } from './credits/index.js';
import { BRIDGE_ENGINES, GEMINI_IMAGE_MODELS, GEMINI_TEXT_MODELS, PROVIDERS } from './preferences.js';
import { assistantTextsFor } from './texts.js';

/** The address the pairing form starts with (the bridge maker's endpoint). */
export const DEFAULT_BRIDGE_URL = 'https://ai-bridge.nubo-album.app';
export const BRIDGE_ENGINE_ORDER = Object.freeze(['claude', 'codex', 'gemini']);

export const defaultSettingsServices = Object.freeze({
  detect: (force) => detectMachineTools({ force }),
  keyHas: () => secureStoreHas(GEMINI_KEY),
  keySet: (value) => secureStoreSet(GEMINI_KEY, value),
  keyDelete: () => secureStoreDelete(GEMINI_KEY),
  pairing: aiBridgePairing,
  pair: aiBridgePair,
  unpair: aiBridgeUnpair,
  status: aiBridgeStatus,
});

/** Whether a pasted key may be stored: not empty, no control characters, at most 4096 UTF-8 bytes. */
export function keyAcceptable(text) {
  const key = String(text ?? '').trim();
  return key !== '' && !/[\u0000-\u001f\u007f]/.test(key) && new TextEncoder().encode(key).length <= SECRET_BYTE_LIMIT;
}

/** Reads the bridge's status answer: {version, engines [{id, state}] in the Mac's order, then the others}. */
export function readBridgeStatus({ status, body }) {
  let value = null;
  try {
    value = JSON.parse(body);
  } catch {
    value = null;
  }
  if (status !== 200 || !value || typeof value !== 'object' || Array.isArray(value) || value.ok === false) {
    const error = new Error(`The studio Mac answered HTTP ${status}`);
    error.status = status;
    throw error;
  }
  const engines = value.engines && typeof value.engines === 'object' ? value.engines : {};
  const stateOf = (id) => {
    const e = engines[id];
    if (!e || typeof e !== 'object' || !(e.installed === true || e.available === true)) return 'missing';
    const signed = typeof e.signedIn === 'boolean' ? e.signedIn : e.loggedIn;
    return signed === true ? 'ready' : signed === false ? 'signed-out' : 'unknown';
  };
  const order = [];
  for (const id of Array.isArray(value.order) ? value.order : []) if (BRIDGE_ENGINE_ORDER.includes(id) && !order.includes(id)) order.push(id);
  for (const id of BRIDGE_ENGINE_ORDER) if (!order.includes(id)) order.push(id);
  return { version: typeof value.version === 'string' ? value.version : null, engines: order.map((id) => ({ id, state: stateOf(id) })) };
}

function Line({ children, tone = 'info', testid }) {
  if (!children) return null;
  return <p className={`ai-line is-${tone}`} role={tone === 'error' ? 'alert' : 'status'} data-testid={testid}>{children}</p>;
}

function MachinePane({ locale, desktop, prefs, onPrefs, services }) {
  const t = assistantTextsFor(locale).settings;
  const [tools, setTools] = useState(null);
  const [checking, setChecking] = useState(false);
  const [failed, setFailed] = useState(false);
  const check = useCallback((force) => {
    if (!desktop) return;
    setChecking(true);
    setFailed(false);
    Promise.resolve().then(() => services.detect(force))
      .then((list) => setTools(list), () => setFailed(true))
      .finally(() => setChecking(false));
  }, [desktop, services]);
  useEffect(() => check(false), [check]);
  const order = prefs.machineOrder;
  const move = (i, j) => {
    const next = order.slice();
    [next[i], next[j]] = [next[j], next[i]];
    onPrefs({ ...prefs, machineOrder: next });
  };
  return (
    <div className="ai-pane" data-testid="ai-settings-machine">
      <p>{t.machineIntro}</p>
      <p className="ai-muted">{t.machinePrivacy}</p>
      {!desktop ? <Line tone="warning">{t.machineDesktopOnly}</Line> : (
        <>
          <ol className="ai-tool-list" title={t.orderTip}>
            {order.map((id, i) => {
              const tool = tools?.find((x) => x.id === id);
              const state = checking && !tool ? t.checking : !tool ? '' : !tool.path ? t.notInstalled : tool.signedIn ? t.signedIn : t.notSignedIn;
              const name = t.toolNames[id];
              return (
                <li key={id} data-testid={`ai-tool-${id}`}>
                  <span className="ai-tool-name">{name}</span>
                  <span className="ai-tool-state" title={tool?.detail || undefined} data-testid={`ai-tool-${id}-state`}>{state}</span>
                  {tool?.version && <span className="ai-muted">{tool.version}</span>}
                  {tool && tool.path && !tool.signedIn && <span className="ai-muted">{t.signInHint[id]}</span>}
                  <span className="ai-tool-moves">
                    <Tooltip text={t.orderTip}><Button size="compact" disabled={i === 0} onClick={() => move(i, i - 1)}>{fillText(t.earlier, { tool: name })}</Button></Tooltip>
                    <Tooltip text={t.orderTip}><Button size="compact" disabled={i === order.length - 1} onClick={() => move(i, i + 1)}>{fillText(t.later, { tool: name })}</Button></Tooltip>
                  </span>
                </li>
              );
            })}
          </ol>
          {checking && tools && <Line>{t.checking}</Line>}
          {failed && <Line tone="error">{t.detectFailed}</Line>}
          <Button onClick={() => check(true)} disabled={checking}>{t.checkAgain}</Button>
        </>
      )}
    </div>
  );
}

function GeminiPane({ locale, desktop, prefs, onPrefs, services }) {
  const t = assistantTextsFor(locale).settings;
  const [saved, setSaved] = useState(null); // null reading, true, false, 'error'
  const [editing, setEditing] = useState(false);
  const [message, setMessage] = useState(null);
  const field = useRef(null);
  const [filled, setFilled] = useState(false);
  const fieldId = useId();
  useEffect(() => {
    if (!desktop) return;
    Promise.resolve().then(() => services.keyHas()).then((has) => setSaved(has), () => setSaved('error'));
  }, [desktop, services]);
  const clearField = () => {
    if (field.current) field.current.value = '';
    setFilled(false);
  };
  const save = async () => {
    const text = field.current?.value ?? '';
    clearField();
    if (!keyAcceptable(text)) {
      setMessage({ tone: 'error', text: t.keyInvalid });
      return;
    }
    try {
      await services.keySet(text.trim());
      setSaved(true);
      setEditing(false);
      setMessage({ tone: 'success', text: t.keyStored });
    } catch {
      setMessage({ tone: 'error', text: t.keychainFailed });
    }
  };
  const remove = async () => {
    try {
      await services.keyDelete();
      setSaved(false);
      setMessage({ tone: 'success', text: t.keyRemoved });
    } catch {
      setMessage({ tone: 'error', text: t.keychainFailed });
    }
  };
  const state = saved === null ? t.keyReading : saved === 'error' ? t.keychainFailed : saved ? t.keySaved : t.keyNone;
  return (
    <div className="ai-pane" data-testid="ai-settings-gemini">
      <p>{t.geminiIntro}</p>
      <label className="ai-field"><span>{t.textModel}</span>
        <Select label={t.textModel} value={prefs.geminiTextModel} onChange={(v) => onPrefs({ ...prefs, geminiTextModel: v })}
          options={GEMINI_TEXT_MODELS.map((m) => ({ value: m, label: t.textModels[m] }))} />
      </label>
      <label className="ai-field"><span>{t.imageModel}</span>
        <Select label={t.imageModel} value={prefs.geminiImageModel} onChange={(v) => onPrefs({ ...prefs, geminiImageModel: v })}
          options={GEMINI_IMAGE_MODELS.map((m) => ({ value: m, label: t.imageModels[m] }))} />
      </label>
      <h4>{t.keyTitle}</h4>
      {!desktop ? <Line tone="warning">{t.keyDesktopOnly}</Line> : (
        <>
          <p data-testid="ai-key-state">{state}</p>
          {editing ? (
            <form className="ai-key-form" onSubmit={(e) => { e.preventDefault(); if (filled) save(); }}>
              <label htmlFor={fieldId}>{t.pasteKey}</label>
              <input id={fieldId} ref={field} type="password" autoComplete="off" spellCheck={false} className="ai-input"
                onChange={(e) => setFilled(e.target.value.trim() !== '')} />
              <Button type="submit" variant="primary" disabled={!filled}>{t.saveKey}</Button>
              <Button onClick={() => { clearField(); setEditing(false); }}>{assistantTextsFor(locale).cancel}</Button>
            </form>
          ) : (
            <div className="ai-row">
              <Button onClick={() => { setMessage(null); setEditing(true); }}>{saved === true ? t.replaceKey : t.addKey}</Button>
              {saved === true && <Button onClick={remove}>{t.removeKey}</Button>}
            </div>
          )}
          {message && <Line tone={message.tone} testid="ai-key-message">{message.text}</Line>}
        </>
      )}
    </div>
  );
}

function pairFailure(error, t) {
  switch (error?.code) {
    case 'invalid_argument': return t.badAddress;
    case 'unreachable':
    case 'external_tool': return t.unreachable;
    case 'keychain': return t.pairingReadFailed;
    default: return t.pairFailed;
  }
}

function BridgePane({ locale, desktop, prefs, onPrefs, services }) {
  const t = assistantTextsFor(locale).settings;
  const [pairing, setPairing] = useState(undefined); // undefined reading, null unpaired, {baseUrl}
  const [address, setAddress] = useState(DEFAULT_BRIDGE_URL);
  const [code, setCode] = useState('');
  const [message, setMessage] = useState(null);
  const [status, setStatus] = useState(null); // {version, engines} | {error}
  const [busy, setBusy] = useState(false);
  const ids = useId();
  const check = useCallback(() => {
    setStatus((s) => (s && !s.error ? s : null));
    Promise.resolve().then(() => services.status()).then(readBridgeStatus)
      .then((s) => setStatus(s), (error) => {
        const revoked = error?.status === 401 || error?.code === 'not_signed_in';
        setStatus({ error: revoked ? t.statusRevoked : t.statusFailed });
      });
  }, [services, t]);
  useEffect(() => {
    if (!desktop) return;
    Promise.resolve().then(() => services.pairing()).then((p) => {
      setPairing(p);
      if (p) check();
    }, () => {
      setPairing(null);
      setMessage({ tone: 'error', text: t.pairingReadFailed });
    });
  }, [desktop, services]); // eslint-disable-line react-hooks/exhaustive-deps
  const pair = async () => {
    const typed = code;
    setCode('');
    if (!/^\d{6}$/.test(typed)) {
      setMessage({ tone: 'error', text: t.codeInvalid });
      return;
    }
    setBusy(true);
    try {
      const answer = await services.pair(address.trim(), typed);
      if (answer.paired) {
        setPairing({ baseUrl: answer.baseUrl });
        setMessage({ tone: 'success', text: t.paired });
        check();
      } else {
        setMessage({ tone: 'error', text: answer.status === 403 ? t.refused403 : answer.status === 429 ? t.tooMany : t.pairFailed });
      }
    } catch (error) {
      setMessage({ tone: 'error', text: pairFailure(error, t) });
    } finally {
      setBusy(false);
    }
  };
  const unpair = async () => {
    try {
      await services.unpair();
      setPairing(null);
      setStatus(null);
      setMessage({ tone: 'success', text: t.unpaired });
    } catch {
      setMessage({ tone: 'error', text: t.pairingReadFailed });
    }
  };
  return (
    <div className="ai-pane" data-testid="ai-settings-bridge">
      <p>{t.bridgeIntro}</p>
      <p className="ai-muted">{t.bridgePrivacy}</p>
      {!desktop ? <Line tone="warning">{t.bridgeDesktopOnly}</Line> : pairing === undefined ? null : pairing === null ? (
        <form className="ai-pair-form" onSubmit={(e) => { e.preventDefault(); if (code.length === 6 && !busy) pair(); }}>
          <label htmlFor={`${ids}-address`}>{t.address}</label>
          <input id={`${ids}-address`} className="ai-input" type="url" value={address} onChange={(e) => setAddress(e.target.value)} spellCheck={false} />
          <label htmlFor={`${ids}-code`}>{t.code}</label>
          <Tooltip text={t.codeTip}>
            <input id={`${ids}-code`} className="ai-input ai-code" inputMode="numeric" autoComplete="one-time-code" placeholder="000000" value={code}
              onChange={(e) => setCode(e.target.value.replace(/\D/g, '').slice(0, 6))} />
          </Tooltip>
          <Button type="submit" variant="primary" disabled={code.length !== 6 || busy}>{t.pair}</Button>
        </form>
      ) : (
        <div className="ai-paired">
          <p data-testid="ai-paired-with" title={status?.version ? fillText(t.bridgeVersion, { version: status.version }) : undefined}>
            {fillText(t.pairedWith, { address: pairing.baseUrl })}
          </p>
          <div className="ai-row"><Button onClick={unpair}>{t.unpair}</Button></div>
          <label className="ai-field"><span>{t.engine}</span>
            <Tooltip text={t.engineTip}>
              <Select label={t.engine} value={prefs.bridgeEngine} onChange={(v) => onPrefs({ ...prefs, bridgeEngine: v })}
                options={BRIDGE_ENGINES.map((e) => ({ value: e, label: t.engines[e] }))} />
            </Tooltip>
          </label>
          {status?.engines && (
            <ol className="ai-tool-list" data-testid="ai-bridge-engines">
              {status.engines.map((e) => (
                <li key={e.id}><span className="ai-tool-name">{t.engineNames[e.id]}</span><span className="ai-tool-state">{t.engineStates[e.state]}</span></li>
              ))}
            </ol>
          )}
          {status?.error && <Line tone="error">{status.error}</Line>}
          <Button onClick={check}>{t.checkAgain}</Button>
        </div>
      )}
      {message && <Line tone={message.tone} testid="ai-bridge-message">{message.text}</Line>}
    </div>
  );
}

export function SettingsPage({ locale, desktop, prefs, onPrefs, saveFailed = false, services = defaultSettingsServices, walletProps = {} }) {
  const t = assistantTextsFor(locale);
  const s = t.settings;
  const name = useId();
  return (
    <div className="ai-settings" data-testid="ai-settings">
      <fieldset className="ai-providers">
        <legend>{s.source}</legend>
        {PROVIDERS.map((id) => (
          <label key={id} className="ai-provider-choice">
            <input type="radio" name={name} value={id} checked={prefs.provider === id} onChange={() => onPrefs({ ...prefs, provider: id })} />
            <span>{t.providers[id]}</span>
          </label>
        ))}
      </fieldset>
      {saveFailed && <Line tone="warning">{s.saveFailed}</Line>}
      {prefs.provider === 'nubo' && <WalletCard locale={locale} desktop={desktop} historyOpen {...walletProps} />}
      {prefs.provider === 'machine' && <MachinePane locale={locale} desktop={desktop} prefs={prefs} onPrefs={onPrefs} services={services} />}
      {prefs.provider === 'gemini' && <GeminiPane locale={locale} desktop={desktop} prefs={prefs} onPrefs={onPrefs} services={services} />}
      {prefs.provider === 'bridge' && <BridgePane locale={locale} desktop={desktop} prefs={prefs} onPrefs={onPrefs} services={services} />}
    </div>
  );
}
