"""A page script that starts a download from a hidden frame of the page's own origin: links clicked in
one document replace each other's navigation, so downloads started at once each get a frame."""

FRAME_DOWNLOAD_JS = r"""function download(body, name) {
  var link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([body], { type: 'text/csv' }));
  link.download = name;
  var frame = document.createElement('iframe');
  frame.style.display = 'none';
  frame.srcdoc = link.outerHTML + '<script>document.querySelector("a").click()<\/script>';
  document.body.appendChild(frame);
}"""
