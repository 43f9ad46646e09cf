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
      post({ type: "inCall", on: false });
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
  // service piece by piece while it is recorded.

  const TEMOIN_FPS = 25;
  const TEMOIN_WIDTH = 1280;
  const TEMOIN_HEIGHT = 720;
  const TEMOIN_SLICE_MS = 2000;
  const TEMOIN_TRIES = 3;
  const TEMOIN_RETRY_MS = 1000;
  const TEMOIN_FAILED = "l'envoi a échoué (serveur injoignable ou plein), le témoin est perdu.";
  const TEMOIN_NO_RECORDER = "cette page ne sait pas filmer l'appel.";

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

  function drawTemoin() {
    const t = temoin;
    if (!t) return;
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
        ctx.font = "24px system-ui, sans-serif";
        ctx.fillStyle = "rgba(0, 0, 0, 0.55)";
        const width = ctx.measureText(tile.name).width;
        ctx.fillRect(x + 8, y + h - 40, width + 16, 32);
        ctx.fillStyle = "#fff";
        ctx.fillText(tile.name, x + 16, y + h - 16);
      }
    });
    mixTemoinAudio();
  }

  // Every voice of the call into the recording, each stream once.
  function mixTemoinAudio() {
    const t = temoin;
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

  async function temoinRequest(path, init) {
    let last = null;
    for (let attempt = 0; attempt < TEMOIN_TRIES; attempt++) {
      if (attempt > 0) await new Promise((done) => setTimeout(done, TEMOIN_RETRY_MS));
      try {
        const reply = await fetch(path, Object.assign({ cache: "no-store", redirect: "error" }, init));
        if (reply.ok || reply.status === 409) return reply;
        last = reply;
        // The service said no: asking again would get the same answer.
        if (reply.status >= 400 && reply.status < 500) break;
      } catch (error) {
        last = null;
      }
    }
    throw new Error(last ? "HTTP " + last.status : "réseau");
  }

  function ownerHeaders(t, type) {
    return { "X-Temoin-Owner": t.owner, "Content-Type": type };
  }

  // Sends what was recorded and not yet sent, one piece at a time, in order.
  async function pumpTemoin(t) {
    if (t.pumping || t.failed) return;
    t.pumping = true;
    try {
      if (!t.id) {
        const reply = await temoinRequest("/temoin/", {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify(t.details),
        });
        const made = await reply.json();
        if (reply.status !== 201 || !isString(made.id) || !isString(made.owner)) throw new Error("création");
        t.id = made.id;
        t.owner = made.owner;
      }
      while (t.pieces.length > 0) {
        const piece = t.pieces[0];
        const reply = await temoinRequest("/temoin/" + t.id + "/morceau?offset=" + t.sent, {
          method: "POST",
          headers: ownerHeaders(t, "application/octet-stream"),
          body: piece,
        });
        if (reply.status === 409) {
          const told = await reply.json().catch(() => ({}));
          // The service already has this piece (an answer lost on the way).
          if (Number.isInteger(told.size) && told.size === t.sent + piece.size) t.sent = told.size;
          else throw new Error("décalage");
        } else {
          t.sent += piece.size;
        }
        t.pieces.shift();
      }
      if (t.stopped && !t.finished) await finishTemoin(t);
    } catch (error) {
      failTemoin(t);
    } finally {
      t.pumping = false;
    }
    if (!t.failed && (t.pieces.length > 0 || (t.stopped && !t.finished))) pumpTemoin(t);
  }

  async function finishTemoin(t) {
    if (t.sent === 0) throw new Error("vide");
    const reply = await temoinRequest("/temoin/" + t.id + "/fin", {
      method: "POST",
      headers: ownerHeaders(t, "application/json"),
      body: JSON.stringify({ duration: Math.max((t.endedAt - t.startedAt) / 1000, 0.001), track: t.track }),
    });
    const done = await reply.json();
    if (!reply.ok || typeof done.expiresAt !== "number") throw new Error("fin");
    t.finished = true;
    if (temoin === t) temoin = null;
    post({ type: "temoin", state: "ready", id: t.id, owner: t.owner, expiresAt: done.expiresAt });
  }

  function failTemoin(t) {
    if (t.failed) return;
    t.failed = true;
    stopTemoinMedia(t);
    if (temoin === t) temoin = null;
    post({ type: "temoin", state: "error", message: TEMOIN_FAILED });
  }

  function stopTemoinMedia(t) {
    clearInterval(t.timer);
    if (t.recorder.state !== "inactive") t.recorder.stop();
    t.canvasStream.getTracks().forEach((track) => track.stop());
    t.audio.close().catch(() => {});
  }

  function startTemoin(message) {
    if (temoin) return;
    const mimeType = temoinMime();
    if (!mimeType) {
      post({ type: "temoin", state: "error", message: TEMOIN_NO_RECORDER });
      return;
    }
    const canvas = document.createElement("canvas");
    canvas.width = TEMOIN_WIDTH;
    canvas.height = TEMOIN_HEIGHT;
    const audio = new AudioContext();
    const mix = audio.createMediaStreamDestination();
    // The canvas is drawn on a timer: animation frames stop when the panel is folded.
    const canvasStream = canvas.captureStream(TEMOIN_FPS);
    const recorded = new MediaStream([...canvasStream.getVideoTracks(), ...mix.stream.getAudioTracks()]);
    const t = {
      details: {
        title: isString(message.title) ? message.title : "",
        person: isString(message.person) ? message.person : "",
        others: isStringArray(message.others) ? message.others : [],
        text: isString(message.text) ? message.text : "",
        startedAt: Date.now(),
      },
      context: canvas.getContext("2d"),
      audio,
      mix,
      mixed: new Map(),
      canvasStream,
      recorder: new MediaRecorder(recorded, { mimeType }),
      timer: 0,
      startedAt: performance.now(),
      endedAt: 0,
      track: [],
      pieces: [],
      recordedBytes: 0,
      sent: 0,
      id: "",
      owner: "",
      pumping: false,
      stopped: false,
      announced: false,
      finished: false,
      failed: false,
    };
    temoin = t;
    t.recorder.ondataavailable = (event) => {
      if (t.failed || !event.data || event.data.size === 0) return;
      t.pieces.push(event.data);
      t.recordedBytes += event.data.size;
      pumpTemoin(t);
    };
    t.recorder.onstop = () => {
      if (t.failed) return;
      t.stopped = true;
      if (t.recordedBytes === 0) {
        // Nothing was filmed: there is no témoin to speak of.
        t.finished = true;
        if (temoin === t) temoin = null;
        if (t.announced) post({ type: "temoin", state: "error", message: TEMOIN_FAILED });
        return;
      }
      pumpTemoin(t);
    };
    audio.resume().catch(() => {});
    drawTemoin();
    t.timer = setInterval(drawTemoin, 1000 / TEMOIN_FPS);
    t.recorder.start(TEMOIN_SLICE_MS);
  }

  function temoinPosition(message) {
    const t = temoin;
    if (!t || t.stopped || !Number.isInteger(message.word) || message.word < 0) return;
    const seconds = Math.round((performance.now() - t.startedAt) / 10) / 100;
    const last = t.track[t.track.length - 1];
    if (!last || last[1] !== message.word) t.track.push([seconds, message.word]);
  }

  function stopTemoin() {
    const t = temoin;
    if (!t || t.stopped || t.endedAt) return;
    t.endedAt = performance.now();
    clearInterval(t.timer);
    t.announced = t.recordedBytes > 0 || t.recorder.state === "recording";
    if (t.announced) post({ type: "temoin", state: "sending" });
    if (t.recorder.state !== "inactive") t.recorder.stop();
    t.canvasStream.getTracks().forEach((track) => track.stop());
    t.audio.close().catch(() => {});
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
  }

  if (!window.callToApp) {
    statusLine.textContent = "Cette page s'ouvre depuis Lisorel, dans une séance.";
    return;
  }
  render();
  post({ type: "ready" });
})();
