// The call page shown inside Lisorel: camera and microphone, and one WebRTC
// connection with every other member of the room who is in the call. Lisorel
// gives it the room ("state"), tells it to "join" and "leave", and carries its
// signalling to the other pages ("rtc"); the page reports "inCall". Between
// "temoinStart" and "temoinStop" it films the call as the témoin and sends it
// to the témoin service, reporting how that goes ("temoin").
"use strict";

(function () {
  const RETRY_MS = 2000;

  const room = { myID: "", iceServers: [], connected: false, active: false, peers: [] };
  // Peer id → one connection: { id, cid, pc, offerer, pendingIce, seenCall, tile, video }.
  const links = new Map();
  let localStream = null;
  let joining = false;
  let wanted = false;
  let notice = "";

  const tiles = document.getElementById("tiles");
  const localVideo = document.getElementById("local-video");
  const statusLine = document.getElementById("status");

  const isString = (v) => typeof v === "string";
  const isBoolean = (v) => typeof v === "boolean";
  const isObject = (v) => v !== null && typeof v === "object" && !Array.isArray(v);
  const isStringArray = (v) => Array.isArray(v) && v.every(isString);

  function post(body) {
    const bridge = window.callToApp;
    if (bridge && typeof bridge.postMessage === "function") bridge.postMessage(body);
  }

  function signal(to, data) {
    post({ type: "rtc", to: to, data: data });
  }

  function newId() {
    const bytes = new Uint8Array(8);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
  }

  function peerById(id) {
    return room.peers.find((p) => p.id === id);
  }

  // ---- What Lisorel says -------------------------------------------------

  function readIceServers(list) {
    if (!Array.isArray(list)) return [];
    const servers = [];
    for (const entry of list) {
      if (!isObject(entry) || !isStringArray(entry.urls)) continue;
      const server = { urls: entry.urls.slice() };
      if (isString(entry.username)) server.username = entry.username;
      if (isString(entry.credential)) server.credential = entry.credential;
      servers.push(server);
    }
    return servers;
  }

  function readPeers(list) {
    if (!Array.isArray(list)) return [];
    return list
      .filter((p) => isObject(p) && isString(p.id) && p.id !== "")
      .map((p) => ({ id: p.id, name: isString(p.name) ? p.name : "", call: p.call === true }));
  }

  function readState(message) {
    const previousID = room.myID;
    room.myID = isString(message.myID) ? message.myID : "";
    room.iceServers = readIceServers(message.iceServers);
    room.connected = message.connected === true;
    room.active = message.active === true;
    room.peers = readPeers(message.peers);
    if (previousID !== room.myID) closeAll(false);
    syncMesh();
  }

  window.callFromApp = function (message) {
    if (!isObject(message) || !isString(message.type)) return;
    switch (message.type) {
      case "state":
        readState(message);
        break;
      case "join":
        join();
        break;
      case "leave":
        leave();
        break;
      case "rtc":
        if (isString(message.from)) receiveSignal(message.from, message.data);
        break;
      case "temoinStart":
        startTemoin(message);
        break;
      case "temoinPos":
        temoinPosition(message);
        break;
      case "temoinStop":
        stopTemoin();
        break;
      default:
        break;
    }
  };

  // ---- Entering and leaving ----------------------------------------------

  async function openMedia() {
    const tries = [
      { audio: true, video: true },
      { audio: true, video: false },
      { audio: false, video: true },
    ];
    for (const constraints of tries) {
      try {
        return await navigator.mediaDevices.getUserMedia(constraints);
      } catch (error) {
        // A refusal stays a refusal: asking again for less would only ask again.
        if (error && error.name === "NotAllowedError") return null;
      }
    }
    return null;
  }

  function stopStream() {
    if (localStream) localStream.getTracks().forEach((t) => t.stop());
    localStream = null;
    localVideo.srcObject = null;
  }

  async function join() {
    wanted = true;
    if (localStream) {
      post({ type: "inCall", on: true });
      syncMesh();
      return;
    }
    if (joining) return;
    joining = true;
    notice = "Caméra et micro…";
    render();
    const stream = navigator.mediaDevices ? await openMedia() : null;
    joining = false;
    if (!wanted) {
      // "leave" came while the devices were opening.
      if (stream) stream.getTracks().forEach((t) => t.stop());
      return;
    }
    if (!stream) {
      wanted = false;
      notice = "Pas de caméra ni de micro accessibles : l'appel est impossible.";
      render();
      post({ type: "inCall", on: false, state: "noMedia" });
      return;
    }
    localStream = stream;
    localVideo.srcObject = stream;
    stream.getTracks().forEach((t) => t.addEventListener("ended", onTrackEnded));
    notice = "";
    post({ type: "inCall", on: true });
    // The members of lower id than ours offer; we ask those already in the call to.
    for (const peer of room.peers) {
      if (peer.id !== room.myID && peer.call && peer.id < room.myID) signal(peer.id, { kind: "hello", cid: newId() });
    }
    syncMesh();
  }

  function onTrackEnded() {
    if (!localStream || localStream.getTracks().some((t) => t.readyState === "live")) return;
    notice = "Caméra et micro coupés : tu as quitté l'appel.";
    leave();
  }

  function leave() {
    // Leaving ends the témoin, which is then sent as it is.
    stopTemoin();
    const was = wanted || localStream !== null;
    wanted = false;
    closeAll(true);
    stopStream();
    if (!notice && was) notice = "Tu as quitté l'appel.";
    render();
    post({ type: "inCall", on: false });
  }

  // ---- The connections ---------------------------------------------------

  function makeTile(id, name) {
    const figure = document.createElement("figure");
    figure.className = "tile";
    figure.dataset.peer = id;
    figure.dataset.state = "new";
    const video = document.createElement("video");
    video.autoplay = true;
    video.playsInline = true;
    const caption = document.createElement("figcaption");
    caption.textContent = name;
    figure.append(video, caption);
    tiles.append(figure);
    return { figure, video, caption };
  }

  function makeLink(id, cid, offerer) {
    const peer = peerById(id);
    const pc = new RTCPeerConnection({ iceServers: room.iceServers });
    const tile = makeTile(id, peer ? peer.name : "");
    const link = { id, cid, pc, offerer, pendingIce: [], seenCall: !!(peer && peer.call), tile };
    links.set(id, link);
    localStream.getTracks().forEach((track) => pc.addTrack(track, localStream));
    pc.onicecandidate = (event) => {
      if (!event.candidate || links.get(id) !== link) return;
      const c = event.candidate;
      const candidate = { candidate: c.candidate, sdpMid: c.sdpMid, sdpMLineIndex: c.sdpMLineIndex };
      signal(id, { kind: "ice", cid, candidate });
    };
    pc.ontrack = (event) => {
      tile.video.srcObject = event.streams[0] || new MediaStream([event.track]);
    };
    pc.onconnectionstatechange = () => {
      if (links.get(id) !== link) return;
      tile.figure.dataset.state = pc.connectionState;
      if (pc.connectionState === "failed") {
        closeLink(id, false);
        if (offerer) setTimeout(syncMesh, RETRY_MS);
      }
      render();
    };
    return link;
  }

  function closeLink(id, sayBye) {
    const link = links.get(id);
    if (!link) return;
    links.delete(id);
    if (sayBye) signal(id, { kind: "bye", cid: link.cid });
    link.pc.close();
    link.tile.video.srcObject = null;
    link.tile.figure.remove();
  }

  function closeAll(sayBye) {
    for (const id of Array.from(links.keys())) closeLink(id, sayBye);
  }

  async function offerTo(id) {
    const link = makeLink(id, newId(), true);
    try {
      await link.pc.setLocalDescription(await link.pc.createOffer());
      if (links.get(id) === link) signal(id, { kind: "offer", cid: link.cid, sdp: link.pc.localDescription.sdp });
    } catch (error) {
      if (links.get(id) === link) closeLink(id, false);
    }
  }

  // Brings the connections in line with the room: one with every other member in
  // the call, offered by the lower id of the two.
  function syncMesh() {
    for (const [id, link] of Array.from(links)) {
      const peer = peerById(id);
      if (peer && peer.call) link.seenCall = true;
      const gone = !peer || (link.seenCall && !peer.call);
      if (gone || !localStream) closeLink(id, false);
      else link.tile.caption.textContent = peer.name;
    }
    if (localStream && room.myID) {
      for (const peer of room.peers) {
        if (peer.id !== room.myID && peer.call && room.myID < peer.id && !links.has(peer.id)) offerTo(peer.id);
      }
    }
    render();
  }

  async function addCandidate(link, candidate) {
    try {
      await link.pc.addIceCandidate(candidate);
    } catch (error) {
      // A candidate the connection cannot use: the others may do.
    }
  }

  async function flushCandidates(link) {
    const queued = link.pendingIce;
    link.pendingIce = [];
    for (const candidate of queued) await addCandidate(link, candidate);
  }

  async function acceptOffer(from, cid, sdp) {
    if (!localStream || !(from < room.myID)) return;
    const current = links.get(from);
    if (current && current.cid === cid) return;
    if (current) closeLink(from, false);
    const link = makeLink(from, cid, false);
    try {
      await link.pc.setRemoteDescription({ type: "offer", sdp });
      await flushCandidates(link);
      await link.pc.setLocalDescription(await link.pc.createAnswer());
      if (links.get(from) === link) signal(from, { kind: "answer", cid, sdp: link.pc.localDescription.sdp });
    } catch (error) {
      if (links.get(from) === link) closeLink(from, false);
    }
  }

  async function acceptAnswer(link, sdp) {
    if (!link.offerer || link.pc.signalingState !== "have-local-offer") return;
    try {
      await link.pc.setRemoteDescription({ type: "answer", sdp });
      await flushCandidates(link);
    } catch (error) {
      if (links.get(link.id) === link) closeLink(link.id, false);
    }
  }

  function readCandidate(value) {
    if (!isObject(value) || !isString(value.candidate)) return null;
    const mid = value.sdpMid;
    const index = value.sdpMLineIndex;
    if (!(mid === null || mid === undefined || isString(mid))) return null;
    if (!(index === null || index === undefined || Number.isInteger(index))) return null;
    return {
      candidate: value.candidate,
      sdpMid: mid === undefined ? null : mid,
      sdpMLineIndex: index === undefined ? null : index,
    };
  }

  function receiveSignal(from, data) {
    if (!isObject(data)) return;
    if (isObject(data.diag)) {
      if (isString(data.diag.state)) {
        const peer = peerById(from);
        notice = "⚠︎ " + (peer && peer.name ? peer.name : "Un participant") + " : " + data.diag.state;
        render();
      }
      return;
    }
    if (!isString(data.kind) || !isString(data.cid)) return;
    const link = links.get(from);
    const ours = link && link.cid === data.cid;
    switch (data.kind) {
      case "offer":
        if (isString(data.sdp)) acceptOffer(from, data.cid, data.sdp);
        break;
      case "answer":
        if (ours && isString(data.sdp)) acceptAnswer(link, data.sdp);
        break;
      case "ice": {
        const candidate = readCandidate(data.candidate);
        if (!ours || !candidate) break;
        if (link.pc.remoteDescription) addCandidate(link, candidate);
        else link.pendingIce.push(candidate);
        break;
      }
      case "hello":
        // A member of higher id entered the call, or came back after a reload:
        // a connection that looked up is a stale one.
        if (!localStream || !(room.myID < from)) break;
        if (link && link.pc.connectionState !== "connected") break;
        if (link) closeLink(from, false);
        offerTo(from);
        break;
      case "bye":
        if (ours) closeLink(from, false);
        break;
      default:
        break;
    }
  }

  // ---- The témoin ----------------------------------------------------------
  // The call filmed as one movie: a mosaic of its videos with the names drawn
  // on a canvas, its voices mixed, recorded as WebM and sent to the témoin
  // service piece by piece while it is recorded. Each "temoinStart" ends in
  // exactly one "temoin" report, "ready" or "error"; a new one may be filmed
  // while the previous one is still being sent.

  const TEMOIN_FPS = 25;
  const TEMOIN_WIDTH = 1280;
  const TEMOIN_HEIGHT = 720;
  const TEMOIN_SLICE_MS = 2000;
  // A request the service could not take now (no answer, a relay restarting,
  // 503, 429, 507…) is tried again after each of these waits, about four
  // minutes in all from the last request that went through, before the témoin
  // is given up. What was filmed meanwhile stays here and goes once the service
  // answers again.
  const TEMOIN_RETRY_MS = [1000, 2000, 4000, 8000, 15000, 30000, 30000, 30000, 30000, 30000, 30000, 30000];
  const TEMOIN_PASSING = [408, 429, 500, 502, 503, 504, 507];
  // What the page holds at most of a témoin not sent yet (about ten minutes
  // of the call): beyond, the filming stops there and what is held goes.
  const TEMOIN_HELD_BYTES = 256 * 1024 * 1024;
  // A request that gets no answer in this time is given up (and tried again).
  const TEMOIN_REQUEST_MS = 60000;
  // What one request sends at most of the pieces waiting (the service takes 16 MiB).
  const TEMOIN_PIECE_BYTES = 8 * 1024 * 1024;
  // The service reads the movie's header from the first piece, within its first 64 KiB.
  const TEMOIN_HEAD_BYTES = 64 * 1024;
  const TEMOIN_FAILED = "l'envoi a échoué (serveur injoignable ou plein), le témoin est perdu.";
  const TEMOIN_EMPTY = "la prise était trop courte : rien n'a été filmé.";
  const TEMOIN_NO_RECORDER = "cette page ne sait pas filmer l'appel.";
  const TEMOIN_NO_SERVICE = "ce serveur ne garde pas de témoins, le témoin est perdu.";

  // The témoin being filmed; those already stopped keep being sent on their own.
  let temoin = null;

  function temoinMime() {
    if (typeof MediaRecorder === "undefined") return null;
    for (const type of ["video/webm;codecs=vp8,opus", "video/webm;codecs=vp9,opus", "video/webm"]) {
      if (MediaRecorder.isTypeSupported(type)) return type;
    }
    return null;
  }

  // The videos of the call as they are shown: this member first, then the others.
  function temoinTiles() {
    const shown = [{ video: localVideo, name: "" }];
    const me = peerById(room.myID);
    shown[0].name = me ? me.name : "";
    for (const link of links.values()) shown.push({ video: link.tile.video, name: link.tile.caption.textContent });
    return shown;
  }

  // A name's lines no wider than `width`: broken between words, and inside a
  // word that is wider than the line by itself.
  function labelLines(ctx, name, width) {
    const lines = [];
    let line = '';
    for (const ch of Array.from(name)) {
      if (!line || ctx.measureText(line + ch).width <= width) {
        line += ch;
        continue;
      }
      const space = line.lastIndexOf(' ');
      if (ch === ' ') {
        lines.push(line);
        line = '';
      } else if (space > 0) {
        lines.push(line.slice(0, space));
        line = line.slice(space + 1) + ch;
      } else {
        lines.push(line);
        line = ch;
      }
    }
    if (line.trim()) lines.push(line);
    return lines;
  }

  function drawTemoin(t) {
    if (temoin !== t) return;
    const ctx = t.context;
    ctx.fillStyle = "#000";
    ctx.fillRect(0, 0, TEMOIN_WIDTH, TEMOIN_HEIGHT);
    const shown = temoinTiles();
    const columns = Math.ceil(Math.sqrt(shown.length));
    const rows = Math.ceil(shown.length / columns);
    const w = TEMOIN_WIDTH / columns;
    const h = TEMOIN_HEIGHT / rows;
    shown.forEach((tile, i) => {
      const x = (i % columns) * w;
      const y = Math.floor(i / columns) * h;
      const v = tile.video;
      if (v.readyState >= 2 && v.videoWidth > 0) {
        const scale = Math.min(w / v.videoWidth, h / v.videoHeight);
        const dw = v.videoWidth * scale;
        const dh = v.videoHeight * scale;
        ctx.drawImage(v, x + (w - dw) / 2, y + (h - dh) / 2, dw, dh);
      }
      if (tile.name) {
        // The whole name, on as many lines as its tile needs, from the tile's foot up.
        ctx.font = "24px system-ui, sans-serif";
        const lines = labelLines(ctx, tile.name, w - 32);
        const width = Math.max(...lines.map((l) => ctx.measureText(l).width));
        const top = Math.max(y + 8, y + h - 8 - 28 * lines.length - 4);
        ctx.fillStyle = "rgba(0, 0, 0, 0.55)";
        ctx.fillRect(x + 8, top, width + 16, y + h - 8 - top);
        ctx.fillStyle = "#fff";
        lines.forEach((l, n) => ctx.fillText(l, x + 16, top + 26 + 28 * n));
      }
    });
    mixTemoinAudio(t);
  }

  // Every voice of the call into the recording, each stream once.
  function mixTemoinAudio(t) {
    const streams = [localStream, ...Array.from(links.values(), (l) => l.tile.video.srcObject)];
    for (const stream of streams) {
      if (!stream || t.mixed.has(stream) || stream.getAudioTracks().length === 0) continue;
      try {
        const source = t.audio.createMediaStreamSource(stream);
        source.connect(t.mix);
        t.mixed.set(stream, source);
      } catch (error) {
        // A stream the mixer cannot take is left out of the témoin.
      }
    }
  }

  // An answer of the service that refused: its own words are what the user reads.
  class Refusal extends Error {
    constructor(status, text) {
      super(text || "HTTP " + status);
      this.status = status;
    }
  }

  async function refusalOf(reply) {
    const told = await reply.json().catch(() => ({}));
    const text = isObject(told) && isString(told.error) ? told.error.slice(0, 200).replace(/[.\s]+$/, "") : "";
    return new Refusal(reply.status, text);
  }

  function failureText(error, creating) {
    if (!(error instanceof Refusal)) return TEMOIN_FAILED;
    // A server without a témoin service knows no such address.
    if (creating && error.status === 404) return TEMOIN_NO_SERVICE;
    return "le serveur l'a refusé (" + error.message + "), le témoin est perdu.";
  }

  const wait = (ms) => new Promise((done) => setTimeout(done, ms));

  async function temoinRequest(path, init) {
    for (let tries = 0; ; tries++) {
      const abort = new AbortController();
      const timer = setTimeout(() => abort.abort(), TEMOIN_REQUEST_MS);
      let reply = null;
      try {
        const options = { cache: "no-store", redirect: "error", signal: abort.signal };
        reply = await fetch(path, Object.assign(options, init));
      } catch (error) {
        reply = null;
      } finally {
        clearTimeout(timer);
      }
      if (reply && (reply.ok || reply.status === 409)) return reply;
      // The service said no: asking again would get the same answer.
      const passing = !reply || TEMOIN_PASSING.includes(reply.status);
      if (!passing || tries >= TEMOIN_RETRY_MS.length) {
        if (reply) throw await refusalOf(reply);
        throw new Error("réseau");
      }
      await wait(TEMOIN_RETRY_MS[tries]);
    }
  }

  function ownerHeaders(t, type) {
    return { "X-Temoin-Owner": t.owner, "Content-Type": type };
  }

  // The WebM ids of the Tracks and Cluster elements, which follow the Info
  // that the service needs whole in the first piece.
  const WEBM_AFTER_INFO = [
    [0x16, 0x54, 0xae, 0x6b],
    [0x1f, 0x43, 0xb6, 0x75],
  ];

  async function holdsWebmHeader(blob) {
    const bytes = new Uint8Array(await blob.slice(0, TEMOIN_HEAD_BYTES).arrayBuffer());
    for (let at = 0; at + 4 <= bytes.length; at++) {
      for (const id of WEBM_AFTER_INFO) {
        if (bytes[at] === id[0] && bytes[at + 1] === id[1] && bytes[at + 2] === id[2] && bytes[at + 3] === id[3])
          return true;
      }
    }
    return false;
  }

  // The pieces recorded and not sent yet, as one piece to send (less what the
  // service already stored of the first ones): none while the first still lacks
  // the movie's header (the recorder may hand it out in bits) and more is to come.
  async function nextPiece(t) {
    let count = 0;
    let size = 0;
    while (count < t.pieces.length && (count === 0 || size + t.pieces[count].size <= TEMOIN_PIECE_BYTES)) {
      size += t.pieces[count].size;
      count++;
    }
    const blob = new Blob(t.pieces.slice(0, count)).slice(t.stored);
    if (t.sent === 0 && !t.stopped && size < TEMOIN_HEAD_BYTES && !(await holdsWebmHeader(blob))) return null;
    return { blob, count };
  }

  // Sends what was recorded and not yet sent, in order, then ends the témoin
  // once its recording stopped.
  async function pumpTemoin(t) {
    if (t.pumping || t.failed || t.finished) return;
    t.pumping = true;
    // Set when the first piece waits for more of the recording.
    let waitingFor = -1;
    try {
      if (!t.id) {
        const reply = await temoinRequest("/temoin/", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify(t.details),
        });
        const made = await reply.json().catch(() => ({}));
        if (reply.status !== 201 || !isString(made.id) || !isString(made.owner)) throw new Error("création");
        t.id = made.id;
        t.owner = made.owner;
      }
      while (t.pieces.length > 0) {
        const piece = await nextPiece(t);
        if (!piece) {
          waitingFor = t.pieces.length;
          break;
        }
        const from = t.sent;
        const reply = await temoinRequest("/temoin/" + t.id + "/morceau?offset=" + from, {
          method: "POST",
          headers: ownerHeaders(t, "application/octet-stream"),
          body: piece.blob,
        });
        let size = from + piece.blob.size;
        if (reply.status === 409) {
          // The service already has this piece (an answer lost on the way), or the
          // start of it (the relay stopped while it came): the rest goes next.
          const told = await reply.json().catch(() => ({}));
          if (!Number.isInteger(told.size) || told.size <= from || told.size > size) throw new Error("décalage");
          size = told.size;
        }
        t.sent = size;
        if (size < from + piece.blob.size) {
          t.stored += size - from;
          continue;
        }
        for (const sent of t.pieces.splice(0, piece.count)) t.held -= sent.size;
        t.stored = 0;
      }
      if (waitingFor < 0 && t.stopped) await finishTemoin(t);
    } catch (error) {
      failTemoin(t, failureText(error, !t.id));
    } finally {
      t.pumping = false;
    }
    // What came meanwhile: more pieces, or the end of the recording.
    const more = waitingFor < 0 ? t.pieces.length > 0 : t.pieces.length > waitingFor;
    if (!t.failed && !t.finished && (more || t.stopped)) pumpTemoin(t);
  }

  async function finishTemoin(t) {
    if (t.sent === 0) {
      failTemoin(t, TEMOIN_EMPTY);
      return;
    }
    const reply = await temoinRequest("/temoin/" + t.id + "/fin", {
      method: "POST",
      headers: ownerHeaders(t, "application/json"),
      body: JSON.stringify({ duration: Math.max((t.endedAt - t.startedAt) / 1000, 0.001), track: t.track }),
    });
    let done = await reply.json().catch(() => ({}));
    if (reply.status === 409) {
      // Already ended: its answer was lost on the way (a relay stopped meanwhile).
      const known = await temoinRequest("/temoin/" + t.id, { method: "GET" });
      const told = await known.json().catch(() => ({}));
      done = known.ok && isObject(told.temoin) ? told.temoin : {};
    } else if (!reply.ok) {
      done = {};
    }
    if (typeof done.expiresAt !== "number") throw new Error("fin");
    t.finished = true;
    post({ type: "temoin", state: "ready", id: t.id, owner: t.owner, expiresAt: done.expiresAt });
  }

  function failTemoin(t, message) {
    if (t.failed || t.finished) return;
    t.failed = true;
    t.pieces = [];
    stopTemoinMedia(t);
    post({ type: "temoin", state: "error", message });
    // The others learn it on their call page.
    for (const peer of room.peers) {
      if (peer.id !== room.myID) signal(peer.id, { diag: { state: "témoin : " + message } });
    }
  }

  function stopTemoinMedia(t) {
    if (temoin === t) temoin = null;
    if (!t.endedAt) t.endedAt = performance.now();
    clearInterval(t.timer);
    if (t.recorder && t.recorder.state !== "inactive") t.recorder.stop();
    if (t.canvasStream) t.canvasStream.getTracks().forEach((track) => track.stop());
    if (t.audio) t.audio.close().catch(() => {});
  }

  function startTemoin(message) {
    // One témoin is filmed at a time: one still filmed stops here and goes on
    // being sent, as when its take stops.
    if (temoin) stopTemoin();
    const mimeType = temoinMime();
    if (!mimeType) {
      post({ type: "temoin", state: "error", message: TEMOIN_NO_RECORDER });
      return;
    }
    const t = {
      details: {
        title: isString(message.title) ? message.title : "",
        person: isString(message.person) ? message.person : "",
        others: isStringArray(message.others) ? message.others : [],
        text: isString(message.text) ? message.text : "",
        startedAt: Date.now(),
      },
      context: null,
      audio: null,
      mix: null,
      mixed: new Map(),
      canvasStream: null,
      recorder: null,
      timer: 0,
      startedAt: performance.now(),
      endedAt: 0,
      track: [],
      pieces: [],
      // Of the pieces held: the bytes in all, and those of the first already stored.
      held: 0,
      stored: 0,
      recordedBytes: 0,
      sent: 0,
      id: "",
      owner: "",
      pumping: false,
      stopped: false,
      finished: false,
      failed: false,
    };
    try {
      const canvas = document.createElement("canvas");
      canvas.width = TEMOIN_WIDTH;
      canvas.height = TEMOIN_HEIGHT;
      t.context = canvas.getContext("2d");
      t.audio = new AudioContext();
      t.mix = t.audio.createMediaStreamDestination();
      // The canvas is drawn on a timer: animation frames stop when the panel is folded.
      t.canvasStream = canvas.captureStream(TEMOIN_FPS);
      const recorded = new MediaStream([...t.canvasStream.getVideoTracks(), ...t.mix.stream.getAudioTracks()]);
      t.recorder = new MediaRecorder(recorded, { mimeType });
      t.recorder.ondataavailable = (event) => {
        if (t.failed || !event.data || event.data.size === 0) return;
        t.pieces.push(event.data);
        t.held += event.data.size;
        t.recordedBytes += event.data.size;
        if (t.held > TEMOIN_HELD_BYTES && temoin === t) {
          notice = "Témoin arrêté ici : le serveur ne le reçoit plus, ce qui est filmé part dès qu'il répond.";
          render();
          stopTemoinMedia(t);
        }
        pumpTemoin(t);
      };
      t.recorder.onstop = () => {
        if (temoin === t) temoin = null;
        if (t.failed) return;
        t.stopped = true;
        if (!t.endedAt) t.endedAt = performance.now();
        // Nothing was filmed: there is no témoin to speak of.
        if (t.recordedBytes === 0) failTemoin(t, TEMOIN_EMPTY);
        else pumpTemoin(t);
      };
      temoin = t;
      t.audio.resume().catch(() => {});
      drawTemoin(t);
      t.timer = setInterval(() => drawTemoin(t), 1000 / TEMOIN_FPS);
      t.recorder.start(TEMOIN_SLICE_MS);
    } catch (error) {
      failTemoin(t, TEMOIN_NO_RECORDER);
    }
  }

  function temoinPosition(message) {
    const t = temoin;
    if (!t || !Number.isInteger(message.word) || message.word < 0) return;
    const seconds = Math.round((performance.now() - t.startedAt) / 10) / 100;
    const last = t.track[t.track.length - 1];
    if (!last || last[1] !== message.word) t.track.push([seconds, message.word]);
  }

  // The take stopped: the recording ends, what is left of it is sent, then the
  // témoin is finished.
  function stopTemoin() {
    const t = temoin;
    if (!t) return;
    temoin = null;
    t.endedAt = performance.now();
    post({ type: "temoin", state: "sending" });
    stopTemoinMedia(t);
  }

  // ---- What the page shows -----------------------------------------------

  function render() {
    let text = notice;
    if (!text) {
      if (!localStream) text = joining ? "Caméra et micro…" : "Hors de l'appel.";
      else {
        const connected = Array.from(links.values()).filter((l) => l.pc.connectionState === "connected").length;
        text = connected === 0
          ? "Dans l'appel, en attente des autres…"
          : "Dans l'appel avec " + connected + " personne(s).";
      }
      if (!room.connected && room.active) text += " Relais injoignable, reconnexion…";
    }
    statusLine.textContent = text;
    // The line is cut to the panel's width: the whole of it shows on hover.
    statusLine.title = text;
  }

  if (!window.callToApp) {
    statusLine.textContent = "Cette page s'ouvre depuis Lisorel, dans une séance.";
    return;
  }
  render();
  post({ type: "ready" });
})();
