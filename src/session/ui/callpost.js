// Hands one message to the page; true unless the page's function threw.
(function (message) {
  try {
    if (window.callFromApp) window.callFromApp(message);
    return true;
  } catch (error) {
    return false;
  }
})(__MESSAGE__)
