// The call page shown inside Lisorel: camera and microphone, and one WebRTC
// connection with every other member of the room who is in the call. Lisorel
// gives it the room ("state"), tells it to "join" and "leave", and carries its
// signalling to the other pages ("rtc"); the page reports "inCall".
"use strict";

(function () {
  const TEMOIN_UNAVAILABLE = "indisponible pour l'instant";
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
        post({ type: "temoin", state: "error", message: TEMOIN_UNAVAILABLE });
        break;
      default:
        // "temoinPos", "temoinStop" and anything newer: nothing to do here yet.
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
