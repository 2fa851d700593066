cd '<TMP>/run' && '<KOVIR>' -files '../files/TQ_Attributes/' -offscreen 'proj/Project/Simulations/s2/start.macro' -log 'proj/Project/Simulations/s2/start.log'
