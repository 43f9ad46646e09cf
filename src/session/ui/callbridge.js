// Gives the call page `callToApp.postMessage(body)`: each body reaches the
// application as JSON text, in order, queued until the channel is open.
(function () {
  "use strict";
  let target = null;
  const queue = [];
  const bridge = Object.freeze({
    postMessage(body) {
      const text = JSON.stringify(body);
      if (typeof text !== "string") return;
      if (target) target.postMessage(text);
      else queue.push(text);
    },
  });
  Object.defineProperty(window, "callToApp", { value: bridge, writable: false, configurable: false });
  new QWebChannel(qt.webChannelTransport, (channel) => {
    target = channel.objects.callToApp;
    for (const text of queue.splice(0)) target.postMessage(text);
  });
})();
