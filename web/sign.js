// The sample page for the pad's screen. Plain script and a plain WebSocket, so that it also runs
// in older web views; it shows the raw protocol as a "/sign" page sees it: this page hears the
// signature and fingerprint images and the presses of registered buttons, and nothing else.
//
// Any site can open this page, so it connects by itself only where the service opened it on the
// pad's screen: the service adds "shown=<mark>" to the address it opens, and the page brings the
// mark along on its "/sign" connection; only then does its goodbye end the counter's session.
// Opened anywhere else, it connects when its button is pressed, and its goodbye closes its own
// connection only.
(function () {
  var SIGN_BUTTONS = [
    { left: 60, top: 500, right: 260, bottom: 570, code: 31, label: 'Agree' },
    { left: 300, top: 500, right: 500, bottom: 570, code: 32, label: 'Decline' },
    { left: 540, top: 500, right: 740, bottom: 570, code: 33, label: 'Sign again' }
  ];
  var elements = {};

  // The page's words in the browser's language: Chinese where it asks for it, else English.
  var TEXTS = {
    zh: {
      'Please sign on the pad': '请在签名板上签名',
      'not connected': '未连接',
      'Connect': '连接',
      'connecting…': '正在连接…',
      'Sign on the pad, then press a button': '请在签名板上签名，然后按下按钮',
      'Thank you': '谢谢',
      'waiting for the service…': '等待服务…',
      'Agree': '同意',
      'Decline': '拒绝',
      'Sign again': '重新签名',
      '{0} pressed': '已按“{0}”'
    }
  };
  var languages = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || 'en'];
  var words = /^zh\b/i.test(String(languages[0])) ? TEXTS.zh : {};
  function t(text, value) {
    return (words[text] || text).replace('{0}', value);
  }

  var shownMark = /[?&]shown=([0-9a-f]+)(?:&|$)/.exec(location.search);

  function status(text) {
    document.getElementById('status').firstChild.nodeValue = text + ' ';
  }

  function showConnectButton(shown) {
    document.getElementById('connect').style.display = shown ? '' : 'none';
  }

  function drawButtons() {
    var box = document.getElementById('buttons');
    SIGN_BUTTONS.forEach(function (b) {
      var el = document.createElement('div');
      el.className = 'pad-button';
      el.textContent = t(b.label);
      el.style.left = b.left + 'px';
      el.style.top = b.top + 'px';
      el.style.width = b.right - b.left + 'px';
      el.style.height = b.bottom - b.top + 'px';
      el.setAttribute('data-code', b.code);
      box.appendChild(el);
      elements[b.code] = el;
    });
  }

  function pressed(code) {
    var el = elements[code];
    if (!el) return;
    el.className = 'pad-button pressed';
    status(t('{0} pressed', el.textContent));
    setTimeout(function () { el.className = 'pad-button'; }, 1500);
  }

  // The service's Base64 has no "=" padding; data: URLs want it.
  function image(base64) {
    while (base64.length % 4) base64 += '=';
    return 'data:image/png;base64,' + base64;
  }

  function connect() {
    showConnectButton(false);
    status(t('connecting…'));
    var path = '/sign' + (shownMark ? '?shown=' + shownMark[1] : '');
    var ws = new WebSocket('ws://' + (location.host || '127.0.0.1:12001') + path);
    var opened = false;
    ws.onopen = function () {
      opened = true;
      status(t('Sign on the pad, then press a button'));
    };
    ws.onmessage = function (event) {
      var message;
      try { message = JSON.parse(event.data); } catch (e) { return; }
      if (message.typeName === 'PiboResponse') pressed(Number(message.message));
      else if (message.typeName === 'PiboSignBase64' || message.typeName === 'PiboSignFBase64') {
        document.getElementById('signature').src = image(message.message);
        status(t('Thank you'));
      }
    };
    // The service ends this connection when the controlling page leaves. On the pad's screen the
    // page tries again later; elsewhere, or refused, it waits for its button.
    ws.onclose = function () {
      if (shownMark && opened) {
        status(t('waiting for the service…'));
        setTimeout(connect, 2000);
      } else {
        status(t('not connected'));
        showConnectButton(true);
      }
    };
  }

  document.addEventListener('DOMContentLoaded', function () {
    if (words === TEXTS.zh) {
      document.documentElement.lang = 'zh-CN';
      document.title = words['Please sign on the pad'];
      document.querySelector('h1').textContent = words['Please sign on the pad'];
      document.getElementById('connect').textContent = words.Connect;
      status(words['not connected']);
    }
    drawButtons();
    document.getElementById('connect').onclick = connect;
    if (shownMark) connect();
  });
})();
