-- wrk script: the client's trend call for one material over a year, the
-- multipart body as the client sends it (no closing delimiter).
local B = "640lqnjorpapefkrfhja29uecnvw651c43jdcobvqzrx1og"
local key = os.getenv("TEVRIN_ACCESS_KEY") or "5A3F9C2E7B1D4068"
local name = os.getenv("TREND_NAME") or "当归"
local fields = { { "authkey", key }, { "name", name }, { "type", "2" }, { "days", "365" } }
local body = "--" .. B .. "\r\n"
for _, f in ipairs(fields) do
  body = body .. 'Content-Disposition: form-data; name="' .. f[1] .. '"\r\n\r\n' .. f[2] .. "\r\n--" .. B .. "\r\n"
end
local req = wrk.format("POST", "/AjaxServices/DuzuVavGetTrend.ashx",
  { ["Host"] = "127.0.0.1", ["Content-Type"] = "multipart/form-data; boundary=" .. B }, body)
request = function() return req end
