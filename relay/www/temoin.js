// The témoin page: one témoin's movie with the text that was read, which
// scrolls with it. The id and the viewer's name come from the address
// ("#<id>&nom=<name>"); everything the service says is shown as plain text.
"use strict";
(() => {
  const GONE = "Ce témoin n'existe plus : il a été supprimé, ou les 30 jours sont passés.";
  const DAY_MS = 86400000;
  const $ = (id) => document.getElementById(id);

  function parseHash(hash) {
    const parts = hash.replace(/^#/, "").split("&");
    const id = (parts[0] || "").toLowerCase();
    let name = "";
    for (const part of parts.slice(1)) {
      if (!part.startsWith("nom=")) continue;
      try { name = decodeURIComponent(part.slice(4)); } catch (e) { name = ""; }
    }
    return { id: /^[0-9a-f]{32}$/.test(id) ? id : null, name };
  }

  const finite = (n) => typeof n === "number" && Number.isFinite(n);
  const text = (s) => (typeof s === "string" ? s : "");

  function daysLeftText(expiresAt, now) {
    if (!finite(expiresAt)) return "";
    let d = Math.ceil((expiresAt - now) / DAY_MS);
    if (!(d >= 1)) d = 0;
    return "Il sera effacé dans " + d + " jour" + (d >= 2 ? "s" : "") + ".";
  }

  function peopleText(person, others) {
    const names = [text(person), ...(Array.isArray(others) ? others.map(text) : [])].filter((n) => n);
    return names.length ? "Avec " + names.join(", ") : "";
  }

  function dateText(startedAt) {
    if (!finite(startedAt)) return "";
    const date = new Date(startedAt);
    if (isNaN(date.getTime())) return "";
    return "Filmé le " + date.toLocaleString("fr-FR", { dateStyle: "long", timeStyle: "short" });
  }

  function show(status) {
    $("status").textContent = status;
  }

  // The read text, one span a word; the track's pairs [seconds, word index]
  // light the word the reader was at as the movie plays.
  function showTrack(track, video) {
    const box = $("text");
    box.textContent = "";
    const pieces = text(track.text).split(/(\s+)/);
    const spans = [];
    for (const piece of pieces) {
      if (piece === "") continue;
      if (/^\s+$/.test(piece)) {
        box.appendChild(document.createTextNode(piece));
        continue;
      }
      const span = document.createElement("span");
      span.textContent = piece;
      box.appendChild(span);
      spans.push(span);
    }
    const pairs = (Array.isArray(track.track) ? track.track : [])
      .filter((p) => Array.isArray(p) && finite(p[0]) && finite(p[1]))
      .sort((a, b) => a[0] - b[0]);
    if (pairs.length === 0 || spans.length === 0) return;
    let current = -1;
    const follow = () => {
      const t = video.currentTime;
      let word = -1;
      for (const [seconds, index] of pairs) {
        if (seconds > t) break;
        word = Math.min(Math.max(Math.floor(index), 0), spans.length - 1);
      }
      if (word === current) return;
      spans.forEach((span, k) => {
        span.classList.toggle("read", k < word);
        span.classList.toggle("current", k === word);
      });
      current = word;
      if (word >= 0) spans[word].scrollIntoView({ block: "center", behavior: "smooth" });
    };
    video.addEventListener("timeupdate", follow);
    video.addEventListener("seeked", follow);
    follow();
  }

  async function load() {
    const { id, name } = parseHash(location.hash);
    $("viewer").textContent = name ? "Tu regardes en tant que " + name + "." : "";
    if (!id) {
      show("Ce lien de témoin n'est pas valable.");
      return;
    }
    let reply;
    try {
      reply = await fetch("/temoin/" + id, { cache: "no-store" });
    } catch (e) {
      show("Impossible de joindre le serveur. Réessaie un peu plus tard.");
      return;
    }
    if (reply.status === 404) {
      show(GONE);
      return;
    }
    let info = null;
    try {
      info = reply.ok ? (await reply.json()).temoin : null;
    } catch (e) {
      info = null;
    }
    if (!info || typeof info !== "object") {
      show("Le témoin n'a pas pu être chargé. Réessaie un peu plus tard.");
      return;
    }
    const title = text(info.title);
    if (title) {
      $("title").textContent = title;
      document.title = "Lisorel — " + title;
    }
    $("people").textContent = peopleText(info.person, info.others);
    $("when").textContent = dateText(info.startedAt);
    $("left").textContent = daysLeftText(info.expiresAt, Date.now());
    const video = $("movie");
    video.src = "/temoin/" + id + "/video";
    $("download").href = "/temoin/" + id + "/video?telecharger=1";
    $("content").hidden = false;
    show("");
    try {
      const track = await fetch("/temoin/" + id + "/piste", { cache: "no-store" });
      if (track.ok) showTrack(await track.json(), video);
    } catch (e) {
      // The movie plays without its text.
    }
  }

  window.addEventListener("hashchange", () => location.reload());
  load();
})();
