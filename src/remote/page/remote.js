// The remote page: logs in with the key (the server keeps a session in an HttpOnly cookie),
// follows the console's events over a WebSocket and sends the commands of its buttons and
// keys. Nothing here keeps the key.
'use strict';

const $ = (id) => document.getElementById(id);
let socket = null;
let remaining = null; // seconds left of the file on air, counted down between events
let playing = false;
let lastNext = '';

function formatTime(seconds) {
  if (seconds === null || seconds === undefined || seconds < 0) return '-';
  const s = Math.round(seconds);
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}

function say(text, urgent) {
  if (!text) return;
  const region = urgent ? $('alarms') : $('announcements');
  const line = document.createElement('p');
  line.textContent = text;
  region.appendChild(line);
  while (region.childElementCount > 5) region.removeChild(region.firstElementChild);
}

function showNowPlaying(doc) {
  const now = doc.now_playing;
  $('title').textContent = now ? now.song.text : 'nothing';
  remaining = now ? now.remaining : null;
  $('remaining').textContent = formatTime(remaining);
  const next = doc.playing_next;
  lastNext = next ? next.song.text : 'nothing';
  $('next').textContent = lastNext;
  if (doc.console) showState(doc.console);
}

function showState(state) {
  $('state').textContent = state.state;
  playing = state.state === 'playing';
  $('skipped').textContent = state.skipped_notice || '';
  $('auto-sequence').checked = !!state.auto_sequence;
  const group = $('group');
  if (state.group && group.options.length !== state.group.count) {
    group.textContent = '';
    for (let i = 0; i < state.group.count; ++i) {
      const option = document.createElement('option');
      option.value = String(i);
      option.textContent = 'Group position ' + (i + 1);
      group.appendChild(option);
    }
  }
  if (state.group) {
    group.value = String(state.group.index);
    group.options[state.group.index].textContent = 'Group ' + state.group.number;
  }
}

async function refresh() {
  const answer = await fetch('/api/nowplaying', { credentials: 'same-origin' });
  if (answer.status === 401) return false;
  showNowPlaying(await answer.json());
  return true;
}

async function command(body) {
  const answer = await fetch('/api/command', {
    method: 'POST',
    credentials: 'same-origin',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  if (answer.status === 401) { showLogin(); return; }
  const result = await answer.json();
  if (!result.ok) say('Refused: ' + result.reason, false);
  else if (result.text) say(result.text, false);
  if (result.state) showState(result.state);
}

function onEvent(event) {
  const data = event.data || {};
  switch (event.type) {
  case 'nowplaying': showNowPlaying(data); break;
  case 'state': showState(data); refresh(); break;
  case 'on_air':
    $('title').textContent = data.title;
    remaining = data.duration;
    $('remaining').textContent = formatTime(remaining);
    break;
  case 'off_air': $('title').textContent = 'nothing'; remaining = null;
    $('remaining').textContent = '-'; break;
  case 'position':
    remaining = data.remaining;
    $('remaining').textContent = formatTime(remaining);
    break;
  case 'song': if (data.on_air) $('title').textContent = data.text; break;
  case 'announcement': say(data.text, data.urgent); break;
  case 'skipped':
    $('skipped').textContent = data.text || '';
    if (data.text) say(data.text, true);
    break;
  default: break;
  }
}

function connect() {
  const url = (location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/api/events';
  socket = new WebSocket(url);
  socket.onopen = () => { $('connection').textContent = 'Connected to the console'; };
  socket.onmessage = (message) => onEvent(JSON.parse(message.data));
  socket.onclose = () => {
    $('connection').textContent = 'Not connected; trying again';
    socket = null;
    setTimeout(start, 3000);
  };
}

function showLogin() {
  $('cockpit').hidden = true;
  $('login').hidden = false;
  $('key').focus();
}

async function start() {
  if (await refresh()) {
    $('login').hidden = true;
    $('cockpit').hidden = false;
    if (!socket) connect();
  } else {
    showLogin();
  }
}

function tick() {
  $('clock').textContent = new Date().toLocaleTimeString('en-GB');
  if (playing && remaining !== null && remaining > 0) {
    remaining -= 1;
    $('remaining').textContent = formatTime(remaining);
  }
}

document.addEventListener('DOMContentLoaded', () => {
  $('login-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    const body = new URLSearchParams({ key: $('key').value });
    const answer = await fetch('/login', { method: 'POST', body, credentials: 'same-origin' });
    $('key').value = '';
    if (answer.ok) { $('login-error').textContent = ''; await start(); $('play-rotaplay').focus(); }
    else $('login-error').textContent = 'The key is wrong.';
  });
  $('logout-form').addEventListener('submit', async (e) => {
    e.preventDefault();
    await fetch('/logout', { method: 'POST', credentials: 'same-origin' });
    if (socket) { socket.onclose = null; socket.close(); socket = null; }
    showLogin();
  });
  for (const button of document.querySelectorAll('[data-cart]'))
    button.addEventListener('click', () => command({ command: 'play', cart: button.dataset.cart }));
  $('pause').addEventListener('click', () => command({ command: 'pause' }));
  $('next-file').addEventListener('click', () => command({ command: 'next' }));
  $('stop').addEventListener('click', () => command({ command: 'stop' }));
  $('time-call').addEventListener('click', () => command({ command: 'time_call' }));
  $('cue-group').addEventListener('click',
    () => command({ command: 'group', index: Number($('group').value) }));
  $('auto-sequence').addEventListener('change',
    () => command({ command: 'auto_sequence', on: $('auto-sequence').checked }));
  // The console's function keys, where the browser lets a page have them.
  const keys = { F2: 'time-call', F5: 'play-rotaplay', F6: 'play-cart1', F7: 'play-cart2',
                 F8: 'play-cart3', F9: 'pause', F11: 'next-file', F12: 'stop' };
  document.addEventListener('keydown', (e) => {
    if ($('cockpit').hidden || e.altKey || e.ctrlKey || e.metaKey) return;
    const id = keys[e.key];
    if (!id) return;
    e.preventDefault();
    $(id).click();
  });
  setInterval(tick, 1000);
  tick();
  start();
});
