// A call page that only says what it is given and what it is allowed.
"use strict";

window.callFromApp = function (message) {
  console.log("app: " + JSON.stringify(message));
  if (message.type === "rtc" && message.data && message.data.fail) throw new Error("page en erreur");
};

// Asks for every feature a page may want; each answer is logged.
window.probe = function () {
  const opened = window.open("https://example.invalid/", "_blank");
  // A refused window may be handed back first and closed a moment later: it
  // counts as opened only if it is still open after five seconds.
  const started = Date.now();
  const tellOpened = () => {
    if (opened === null || opened.closed) console.log("open: none");
    else if (Date.now() - started > 5000) console.log("open: window");
    else setTimeout(tellOpened, 100);
  };
  setTimeout(tellOpened, 100);
  navigator.geolocation.getCurrentPosition(
    () => console.log("geolocation: granted"),
    (error) => console.log("geolocation: " + (error.code === error.PERMISSION_DENIED ? "denied" : "error")));
  Notification.requestPermission().then((answer) => console.log("notifications: " + answer));
  navigator.mediaDevices.getUserMedia({ audio: true, video: true }).then(
    (stream) => console.log("media: " + stream.getTracks().map((t) => t.kind).sort().join(",")),
    (error) => console.log("media: " + error.name));
  const link = document.createElement("a");
  link.href = URL.createObjectURL(new Blob(["contenu"], { type: "application/octet-stream" }));
  link.download = "telechargement.bin";
  document.body.append(link);
  link.click();
  return true;
};

window.alert("une alerte ne s'affiche pas");
callToApp.postMessage({ type: "ready" });
